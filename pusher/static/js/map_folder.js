// Unzipped map folders handed to the page (dropped on the window, or chosen with the folder
// picker) become archives the queue sends as it sends a dropped zip: the folder's files,
// relative to it, in a stored zip named after the folder. The service then finds the map in
// it (or each map, for a folder of map folders) exactly as in a downloaded zip, and says so
// when a map lies too deep. A folder with no Info.dat anywhere is refused here.
import { MAX_BODY } from './messages.js';
import { folderHoldsNoMap, folderTooLarge } from './pack_messages.js';
import { storedZip } from './zip_writer.js';

const isInfo = (path) => path.split('/').pop().toLowerCase() === 'info.dat';

// Every file below a dropped folder's entry (the File and Directory Entries API), as
// [{path, blob}] with paths relative to the folder.
async function filesBelow(dirEntry, prefix = '') {
  const reader = dirEntry.createReader();
  const entries = [];
  // readEntries hands out a folder's entries in batches until it gives none.
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!batch.length) break;
    entries.push(...batch);
  }
  const out = [];
  for (const entry of entries) {
    const path = prefix + entry.name;
    if (entry.isDirectory) out.push(...(await filesBelow(entry, `${path}/`)));
    else if (entry.isFile) out.push({ path, blob: await new Promise((res, rej) => entry.file(res, rej)) });
  }
  return out;
}

// A folder as [{name, files: [{path, blob}]}] from a drop's directory entries.
export async function foldersOfEntries(dirEntries) {
  const folders = [];
  for (const entry of dirEntries) folders.push({ name: entry.name, files: await filesBelow(entry) });
  return folders;
}

// The folders a folder picker (<input webkitdirectory>) gave, from each file's relative path
// ("Folder/sub/file").
export function foldersOfPicked(files) {
  const byName = new Map();
  for (const file of files) {
    const [top, ...rest] = (file.webkitRelativePath || file.name).split('/');
    if (!rest.length) continue;
    if (!byName.has(top)) byName.set(top, { name: top, files: [] });
    byName.get(top).files.push({ path: rest.join('/'), blob: file });
  }
  return [...byName.values()];
}

// The archive that stands for `folder`: {file: a File "<name>.zip"}, or {refusal: text} when it
// holds no map or is too large to send.
export async function folderArchive(folder) {
  if (!folder.files.some((f) => isInfo(f.path))) return { refusal: folderHoldsNoMap(folder.name) };
  const bytes = folder.files.reduce((n, f) => n + f.blob.size, 0);
  if (bytes > MAX_BODY) return { refusal: folderTooLarge(folder.name) };
  // Sorted, so the archive is the same whatever order the browser listed the files in.
  const files = [...folder.files].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const zip = await storedZip(files);
  return { file: new File([zip], `${folder.name}.zip`, { type: 'application/zip' }) };
}
