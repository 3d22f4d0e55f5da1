// Keeps keyboard focus inside the page: Tab on the last control goes to the first one and
// Shift+Tab on the first goes to the last, instead of leaving the page (in the app's window
// focus would otherwise go nowhere visible). The controls are looked up at each key press, so
// rows and views added later take part in document order.
const FOCUSABLE = 'button, input, select, textarea, summary, a[href], [tabindex]';

function focusables() {
  return [...document.querySelectorAll(FOCUSABLE)].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && !el.closest('[hidden], [inert]') && el.getClientRects().length > 0,
  );
}

export function keepFocusInside() {
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
    const list = focusables();
    if (!list.length) return;
    const first = list[0];
    const last = list[list.length - 1];
    const at = document.activeElement;
    const inside = list.includes(at);
    if (e.shiftKey && (at === first || !inside)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (at === last || !inside)) {
      e.preventDefault();
      first.focus();
    }
  });
}
