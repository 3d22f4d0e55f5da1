// The parts of a queue row that an archive of several maps, or a new version of an installed
// song, adds: the list of the pack's maps, each with its own outcome, folded under the row's
// line; and the question "Replace the old version?" with Replace / Keep both.
import { readBody } from './messages.js';
import { describeEarlier, describeMapEntry, describePack, PACK_TEXT } from './pack_messages.js';

// What an install reply adds to its row's outcome, or null when it is neither a pack nor a
// question: {ok, text, maps: the pack's entries or null, question: {folders} or null}.
export function packOutcome(httpStatus, bodyText) {
  const body = readBody(bodyText);
  if (!body) return null;
  const maps = Array.isArray(body.maps) && body.maps.length > 1 ? body.maps.filter((m) => m && typeof m === 'object') : null;
  const asking = (maps ?? [body]).filter((m) => m.error_code === 'new_version' && typeof m.folder === 'string');
  const question = asking.length ? { folders: asking.map((m) => m.folder) } : null;
  if (maps) return { ...describePack(maps), maps, question };
  if (question) return { ok: false, text: `${PACK_TEXT.question} ${describeEarlier(question.folders)}`, maps: null, question };
  return null;
}

// Shows the pack's maps under the row's line, folded until opened; null maps removes them.
export function showPack(rowEl, maps) {
  rowEl.querySelector('.pack')?.remove();
  if (!maps) return;
  const details = document.createElement('details');
  details.className = 'pack';
  const summary = document.createElement('summary');
  summary.textContent = PACK_TEXT.details;
  const list = document.createElement('ul');
  list.className = 'pack-maps';
  for (const entry of maps) {
    const outcome = describeMapEntry(entry);
    const li = document.createElement('li');
    li.className = 'pack-map';
    li.dataset.outcome = outcome.ok ? (entry.already_installed === true ? 'there' : 'done') : outcome.asking ? 'asking' : 'failed';
    const name = document.createElement('span');
    name.className = 'pack-map-name';
    name.textContent = entry.title || entry.source || entry.name || '';
    const text = document.createElement('span');
    text.className = 'pack-map-outcome';
    text.textContent = outcome.text;
    li.append(name, text);
    list.append(li);
  }
  details.append(summary, list);
  rowEl.append(details);
}

// Asks in the row whether the new version goes in place of the old one; `onAnswer` gets
// "replace" or "keep" once, and the question goes.
export function askNewVersion(rowEl, onAnswer) {
  rowEl.querySelector('.new-version')?.remove();
  const box = document.createElement('div');
  box.className = 'new-version';
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', PACK_TEXT.question);
  const buttons = [
    ['replace', PACK_TEXT.replace, 'button primary small'],
    ['keep', PACK_TEXT.keepBoth, 'button quiet small'],
  ].map(([answer, label, cls]) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.dataset.answer = answer;
    b.textContent = label;
    b.addEventListener('click', () => {
      box.remove();
      onAnswer(answer);
    });
    return b;
  });
  box.append(...buttons);
  rowEl.querySelector('.row-foot').after(box);
  buttons[0].focus({ preventScroll: true });
}
