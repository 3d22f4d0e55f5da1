// Installing a playlist's missing songs: each is queued as a map from the site by its hash, in
// the playlist's order, and the playlist gets a line above the queue: "12 of 40" while they run
// and, at the end, how many were installed and which songs the map site did not have.
import { playlistRunLine } from './playlist_messages.js';

// `box` holds the lines; `queue` is the install queue (addSite); onEnded(playlist) follows the
// last song's outcome.
export function createPlaylistRuns(box, { queue, onEnded = () => {} }) {
  // `playlist`: {title, songs: [{hash, key, name, installed}]}, as adding one replies.
  function start(playlist) {
    const missing = (Array.isArray(playlist.songs) ? playlist.songs : []).filter(
      (s) => s && typeof s.hash === 'string' && s.hash && !s.installed,
    );
    if (!missing.length) return;
    const line = document.createElement('li');
    line.className = 'playlist-run';
    const run = { title: playlist.title || playlist.file || '', total: 0, ended: [] };
    const render = () => {
      line.textContent = playlistRunLine(run);
      line.dataset.ended = String(run.ended.length === run.total);
    };
    const queued = queue.addSite(
      missing.map((s) => {
        const name = s.name || s.key || s.hash;
        return {
          hash: s.hash,
          title: name,
          onDone(outcome) {
            run.ended.push({ ok: outcome.ok, code: outcome.code, name });
            render();
            if (run.ended.length === run.total) onEnded(playlist);
          },
        };
      }),
    );
    // Songs already on their way for another playlist are that one's.
    run.total = queued.length;
    if (!run.total) return;
    render();
    box.append(line);
    box.hidden = false;
  }
  return { start };
}
