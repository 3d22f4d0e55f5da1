// Which maps of the library view are selected, as a file manager selects: a click selects one
// row alone, Ctrl/Cmd-click adds or takes away one, Shift-click selects the rows between the
// last one clicked and this one (in the order shown), added to the selection with Ctrl/Cmd.
// Rows are named by their folder id.
export function createSelection() {
  const chosen = new Set();
  let anchor = null;

  return {
    has: (folder) => chosen.has(folder),
    get size() {
      return chosen.size;
    },
    folders: () => [...chosen],
    // `shown` is the folders in the order the rows are shown.
    click(folder, shown, { range = false, toggle = false } = {}) {
      const from = anchor === null ? -1 : shown.indexOf(anchor);
      if (range && from >= 0) {
        const to = shown.indexOf(folder);
        if (!toggle) chosen.clear();
        for (let i = Math.min(from, to); i <= Math.max(from, to); i++) chosen.add(shown[i]);
        return;
      }
      if (toggle) {
        if (chosen.has(folder)) chosen.delete(folder);
        else chosen.add(folder);
      } else {
        chosen.clear();
        chosen.add(folder);
      }
      anchor = folder;
    },
    // A row's own box: one row in or out, the others as they were.
    set(folder, on) {
      if (on) chosen.add(folder);
      else chosen.delete(folder);
      anchor = folder;
    },
    selectAll(shown) {
      for (const f of shown) chosen.add(f);
    },
    clear() {
      chosen.clear();
      anchor = null;
    },
    // Forgets folders no longer listed.
    keepOnly(listed) {
      for (const f of [...chosen]) if (!listed.has(f)) chosen.delete(f);
      if (anchor !== null && !listed.has(anchor)) anchor = null;
    },
  };
}
