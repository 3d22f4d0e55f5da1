// Cancelling installs: each install the queue sends carries an id of its own (?job=), by which
// POST /api/push/cancel stops it in the service (its upload, download or copy; the staging
// folder is removed, the map it would have replaced stays). An upload still going out is also
// dropped here, so nothing more of it is sent.
import { request } from './request.js';

const CANCEL_LIMIT_MS = 15 * 1000;
let made = 0;

// A fresh id for one install: unique within this page, and between pages of one service.
export function newJobId() {
  made += 1;
  const random = Math.random().toString(36).slice(2, 10);
  return `p${Date.now().toString(36)}-${made}-${random}`;
}

// The query string `query` ('' or '?serial=...') with the install's id added.
export function withJob(query, job) {
  return `${query}${query ? '&' : '?'}job=${encodeURIComponent(job)}`;
}

// Asks the service to stop the install `job`; resolves once it has answered (or not).
export function cancelJob(job) {
  return request('POST', `/api/push/cancel?job=${encodeURIComponent(job)}`, { stallMs: CANCEL_LIMIT_MS });
}

// Whether an install's reply says it was cancelled.
export function wasCancelled(r) {
  if (r.cancelled) return true;
  if (r.status !== 409) return false;
  try {
    return JSON.parse(r.text).error_code === 'cancelled';
  } catch {
    return false;
  }
}
