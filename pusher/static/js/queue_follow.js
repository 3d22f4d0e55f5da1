// Keeps the running install's row in view while the user has not scrolled away from it. Once
// they have, the view stays where they put it and a button ("Jump to the running install")
// brings the row back, which turns following on again; so does scrolling back to the row.
export function createFollower(button) {
  let following = true;
  let current = null;
  let ours = null; // the scroll position our own last scroll left, until its event arrives

  const inView = (el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > 0 && r.top < window.innerHeight;
  };

  function show(el, block = 'nearest') {
    const r = el.getBoundingClientRect();
    if (r.top >= -1 && r.bottom <= window.innerHeight + 1) return;
    el.scrollIntoView({ block });
    ours = window.scrollY;
  }

  window.addEventListener(
    'scroll',
    () => {
      if (ours !== null && Math.abs(window.scrollY - ours) < 1) {
        ours = null;
        return;
      }
      ours = null;
      if (!current || !current.isConnected) return;
      following = inView(current);
      button.hidden = following;
    },
    { passive: true },
  );
  button.addEventListener('click', () => {
    following = true;
    button.hidden = true;
    if (current) show(current, 'center');
  });

  return {
    // `el` is the running row (or its text grew): it is kept in view while following.
    follow(el) {
      current = el;
      if (following) show(el);
    },
    // Nothing runs any more.
    idle() {
      current = null;
      following = true;
      button.hidden = true;
    },
  };
}
