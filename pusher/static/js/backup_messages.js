// Every text of the Backups section, and how its replies and progress read. Pure functions.
import { formatSize } from './messages.js';

export const BACKUP_TEXT = {
  title: 'Backups',
  backUp: 'Back up now',
  cancel: 'Cancel',
  openFolder: 'Open folder',
  restore: 'Restore',
  remove: 'Remove',
  none: 'No backups yet. "Back up now" copies every map and playlist of the headset to this computer.',
  folder: (path) => `Kept in ${path}`,
  confirmRemove: (file) => `Remove the backup "${file}" from this computer? The headset keeps its maps.`,
  cancelled: 'The backup was cancelled; nothing was kept.',
  working: 'Working…',
};

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// "1.2 GB of 3.4 GB · 12 of 50 maps · 20.0 MB/s · about 2 min left"
export function describeBackupProgress(p, bytesPerSecond) {
  if (!p || p.phase === 'idle') return '';
  const verb = p.phase === 'restoring' ? 'Restoring' : 'Backing up';
  const parts = [`${verb}: ${formatSize(p.done_bytes)} of ${formatSize(p.total_bytes)}`,
    `${p.maps_done} of ${plural(p.maps_total, 'map', 'maps')}`];
  if (bytesPerSecond > 0) {
    parts.push(`${formatSize(bytesPerSecond)}/s`);
    const left = Math.max(0, p.total_bytes - p.done_bytes) / bytesPerSecond;
    parts.push(left < 60 ? 'less than a minute left' : `about ${Math.round(left / 60)} min left`);
  }
  return parts.join(' · ');
}

function reason(body) {
  if (body?.error_code === 'cancelled') return BACKUP_TEXT.cancelled;
  if (body?.error_code === 'host_full') return "The computer's disk is full: nothing was kept.";
  if (body?.error_code === 'busy') return 'A backup or restore is under way already.';
  if (body?.error_code === 'backup_failed') return `The backup failed: ${body.error ?? 'no reason given'}. Nothing was kept.`;
  if (body?.error_code === 'bad_backup') return 'That file is no backup that can be read.';
  if (body?.error_code === 'not_found') return 'That backup is no longer in the folder.';
  return `That did not work (${body?.error_code ?? 'no reply'}${body?.error ? `: ${body.error}` : ''}).`;
}

const parse = (text) => {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

export function describeBackupDone(status, text) {
  const body = parse(text);
  if (status === 200 && body?.ok) {
    return { ok: true, text: `Backed up ${plural(body.maps, 'map', 'maps')} and ${plural(body.playlists, 'playlist', 'playlists')} (${formatSize(body.bytes)}) as "${body.file}".` };
  }
  return { ok: false, text: reason(body) };
}

export function describeRestoreDone(status, text) {
  const body = parse(text);
  if (status === 200 && body?.ok) {
    const present = body.maps.length - body.installed - body.failed;
    let t = `Restored ${plural(body.installed, 'map', 'maps')}; ${present} already on the headset`;
    if (body.failed) t += `; ${body.failed} could not be installed`;
    t += `; ${plural(body.playlists.length, 'playlist', 'playlists')} put back.`;
    return { ok: body.failed === 0, text: t };
  }
  return { ok: false, text: reason(body) };
}

export function describeBackupRow(b) {
  const when = b.date ? new Date(b.date).toLocaleString() : '';
  const maps = b.maps == null ? '' : plural(b.maps, 'map', 'maps');
  return [b.device, when, maps, formatSize(b.size)].filter(Boolean).join(' · ');
}
