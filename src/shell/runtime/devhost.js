// Page runtime, dev host variant: the same window.tallyglass as in the program's window, with
// calls going over HTTP (POST /call) to the same bound methods. The dev host accepts a call
// only with the per-run token, which reaches the page through the address it prints
// (?token=...) and is kept for reloads of this tab. The token is never part of a served file, so
// another page cannot pick it up by loading one. Window operations have no window here.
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
      if (reply.error !== null && reply.error !== undefined && reply.error !== '') throw reply.error;
      return reply.result === undefined ? null : reply.result;
    } catch (error) {
      throw typeof error === 'string' ? error : String((error && error.message) || error);
    }
  };

  const nothing = () => {};
  const tallyglass = Object.freeze({
    call,
    window: Object.freeze({
      minimise: nothing,
      maximise: nothing,
      unmaximise: nothing,
      isMaximised: () => Promise.resolve(false),
      quit: nothing,
    }),
  });
  Object.defineProperty(window, 'tallyglass', { value: tallyglass, enumerable: true });
})();
