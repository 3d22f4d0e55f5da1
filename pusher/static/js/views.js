// The two views of the page (install, on the Quest) as tabs: a click, Enter or Space shows a
// view; the arrow keys, Home and End move between the tabs.
export function createViews(tabs, { onShow = () => {} } = {}) {
  const panels = tabs.map((t) => document.getElementById(t.getAttribute('aria-controls')));

  function show(index, focus = false) {
    tabs.forEach((tab, i) => {
      const on = i === index;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      panels[i].hidden = !on;
    });
    if (focus) tabs[index].focus();
    onShow(panels[index].id);
  }

  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => show(i));
    tab.addEventListener('keydown', (e) => {
      const n = tabs.length;
      const to = { ArrowRight: (i + 1) % n, ArrowLeft: (i + n - 1) % n, Home: 0, End: n - 1 }[e.key];
      if (to === undefined) return;
      e.preventDefault();
      show(to, true);
    });
  });

  return {
    show(id) {
      const i = panels.findIndex((p) => p.id === id);
      if (i >= 0) show(i);
    },
  };
}
