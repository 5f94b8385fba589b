// Page runtime, dev host variant: the same window.tallyglass as in the program's window, with
// calls going over HTTP (POST /call) to the same bound methods. The dev host accepts a call
// only with the per-run token, which reaches the page through the address it prints
// (?token=...) and is kept for reloads of this tab. The token is never part of a served file, so
// another page cannot pick it up by loading one. Events come over one EventSource on /events,
// opened at the first subscription and kept (it reconnects by itself). Window operations have no
// window here, except quit: the program that serves the page to the player's browser ends on it
// (the dev host ignores it), and the tab then says so.
(() => {
  'use strict';
  const key = 'tallyglass.token';
  let token = new URLSearchParams(window.location.search).get('token');
  if (token) window.sessionStorage.setItem(key, token);
  else token = window.sessionStorage.getItem(key) || '';

  const call = async (name, args) => {
    try {
      const response = await fetch('/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tallyglass-Token': token },
        body: JSON.stringify({ name: String(name), args: args === undefined ? [] : args }),
      });
      if (response.status !== 200) throw `dev host answered status ${response.status}`;
      const reply = await response.json();
      if (reply.error !== null && reply.error !== undefined && reply.error !== '') {
        // The failure's cause, when the program names it, goes with the text.
        throw typeof reply.cause === 'string' ? new Error(reply.error, { cause: reply.cause }) : reply.error;
      }
      return reply.result === undefined ? null : reply.result;
    } catch (error) {
      if (error instanceof Error && typeof error.cause === 'string') throw error;
      throw typeof error === 'string' ? error : String((error && error.message) || error);
    }
  };

  const listeners = new Map();
  let source = null;
  const deliver = (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    for (const listener of [...(listeners.get(message.name) || [])]) {
      try {
        listener(message.data);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };
  const on = (name, listener) => {
    if (!source) {
      source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      source.addEventListener('message', deliver);
    }
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (data) => listener(data);
    listeners.get(key).add(entry);
    return () => listeners.get(key).delete(entry);
  };

  const nothing = () => {};
  const tallyglass = Object.freeze({
    call,
    on,
  // No dialogs of the program's here: files go through the browser's download and file input.
    fileDialogs: false,
    window: Object.freeze({
      minimise: nothing,
      maximise: nothing,
      unmaximise: nothing,
      isMaximised: () => Promise.resolve(false),
      quit: () =>
        fetch('/quit', { method: 'POST', headers: { 'X-Tallyglass-Token': token } })
          .then((response) => {
            if (response.status === 204 && document.body) {
              document.body.textContent = 'Tallyglass has ended. You can close this tab.';
            }
          })
          .catch(nothing),
    }),
  });
  Object.defineProperty(window, 'tallyglass', { value: tallyglass, enumerable: true });
})();
