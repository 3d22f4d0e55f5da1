// Small preferences kept in web storage. Only these keys are ever written: the page keeps no
// history of maps. Storage that is missing or full is treated as empty.
const PREFIX = 'vexmoor-push.';

export function getPref(name) {
  try {
    return window.localStorage.getItem(PREFIX + name);
  } catch {
    return null;
  }
}

export function setPref(name, value) {
  try {
    window.localStorage.setItem(PREFIX + name, value);
  } catch {
    // Without storage the preference lasts until the page is closed.
  }
}
