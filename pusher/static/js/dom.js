// Small builders of the page's elements.

// A button of the page's look whose click a list's handler tells by `data-action`.
export function button(text, action, className = 'button small quiet') {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = text;
  b.dataset.action = action;
  return b;
}
