// The footer: the program's name and version, as the service reports them.
import { request } from './request.js';

export async function showAbout(element) {
  const reply = await request('GET', '/api/about', { stallMs: 10000 });
  if (reply.status !== 200) return;
  try {
    const about = JSON.parse(reply.text);
    element.textContent = `${about.name} ${about.version}`;
  } catch {
    // A reply that is not JSON leaves the footer empty.
  }
}
