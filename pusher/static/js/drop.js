// Makes the whole window a drop target for files: shows the overlay while files are dragged
// over it and hands dropped files to onFiles(files, folders), `folders` the dropped folders'
// directory entries (the File and Directory Entries API). Drags of anything else are left alone.
export function enableDrop(overlay, onFiles) {
  let depth = 0;
  const carriesFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  const hide = () => {
    depth = 0;
    overlay.hidden = true;
  };

  window.addEventListener('dragenter', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth += 1;
    overlay.hidden = false;
  });
  window.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    // Without this the browser would open the file in place of the page.
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', (e) => {
    if (!carriesFiles(e)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) overlay.hidden = true;
  });
  window.addEventListener('drop', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    hide();
    // Entries must be taken while the drop event runs: the items are gone after it.
    const files = [];
    const folders = [];
    const items = [...(e.dataTransfer.items ?? [])].filter((i) => i.kind === 'file');
    if (!items.length) files.push(...e.dataTransfer.files);
    for (const item of items) {
      const entry = item.webkitGetAsEntry?.();
      if (entry?.isDirectory) folders.push(entry);
      else if (item.getAsFile()) files.push(item.getAsFile());
    }
    if (files.length || folders.length) onFiles(files, folders);
  });
}
