// One request to the service with a stall limit: it is given up once nothing has moved on it
// (no upload progress, no reply) for too long, so that nothing on the page waits for ever.
// Resolves with {status, text}, {stalled: true}, {failed: true} or, once `signal` (an
// AbortSignal) aborts it, {cancelled: true}; never rejects.
//   stallMs: the longest pause while the body goes out (and the longest wait for a reply to a
//            request without a body)
//   replyMs: once the whole body has gone out, the longest wait for the reply
//   contentType: the body's type, when it is a string of another type than plain text
//   onUploadProgress(fraction, loaded, total): as the body goes out
export function request(method, url, { body = null, stallMs, replyMs = stallMs, contentType, onUploadProgress, onSent, signal } = {}) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    let timer = 0;
    let done = false;
    const finish = (outcome) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(outcome);
    };
    const arm = (ms) => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        finish({ stalled: true });
        xhr.abort();
      }, ms);
    };
    xhr.open(method, url);
    if (contentType) xhr.setRequestHeader('Content-Type', contentType);
    if (body !== null) {
      xhr.upload.addEventListener('progress', (e) => {
        arm(stallMs);
        if (onUploadProgress && e.lengthComputable && e.total > 0) onUploadProgress(e.loaded / e.total, e.loaded, e.total);
      });
      xhr.upload.addEventListener('load', () => {
        arm(replyMs);
        if (onSent) onSent();
      });
    }
    // A reply that arrives slowly still counts as moving.
    xhr.addEventListener('progress', () => arm(replyMs));
    xhr.addEventListener('load', () => finish({ status: xhr.status, text: xhr.responseText }));
    xhr.addEventListener('error', () => finish({ failed: true }));
    xhr.addEventListener('abort', () => finish({ failed: true }));
    signal?.addEventListener('abort', () => {
      finish({ cancelled: true });
      xhr.abort();
    });
    arm(body !== null ? stallMs : replyMs);
    xhr.send(body);
  });
}
