// Closing the window while installs run or wait asks first: "2 installs are not finished:
// Quit anyway / Keep open". The app's own window asks the page through
// window.vexmoorAskToClose(), which answers true to close at once, or shows the question and
// answers false; "Quit anyway" then tells the window through its message handler. A browser
// window asks with its own dialog (beforeunload), whose words are the browser's.
import { CLOSE_TEXT } from './messages.js';

// els: {box, text, quit, keep}; unfinished(): the installs that run or wait.
export function guardClose(els, unfinished) {
  function hide() {
    els.box.hidden = true;
  }

  function quit() {
    hide();
    const handler = window.webkit?.messageHandlers?.vexmoorQuit;
    if (handler) handler.postMessage('quit');
    else window.close();
  }

  window.vexmoorAskToClose = () => {
    const n = unfinished();
    if (n === 0) return true;
    els.text.textContent = CLOSE_TEXT.question(n);
    els.box.hidden = false;
    els.keep.focus();
    return false;
  };

  window.addEventListener('beforeunload', (e) => {
    if (unfinished() === 0) return;
    e.preventDefault();
    e.returnValue = CLOSE_TEXT.question(unfinished());
  });

  els.text.textContent = '';
  els.quit.textContent = CLOSE_TEXT.quit;
  els.keep.textContent = CLOSE_TEXT.keep;
  els.quit.addEventListener('click', quit);
  els.keep.addEventListener('click', hide);
  els.box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') hide();
  });
}
