// Page runtime, dev host variant: the same window.tallyglass as in the program's window, with
// calls going over HTTP (POST /call, the import's two with the file POST /import) to the same
// bound methods. The dev host accepts a call
// only with the per-run token, which reaches the page through the address it prints
// (?token=...) and is kept for reloads of this tab. The token is never part of a served file, so
// another page cannot pick it up by loading one. Events come over one EventSource on /events,
// opened as the page loads and kept (it reconnects by itself). Window operations have no
// window here, except quit: the program that serves the page to the player's browser ends on it
// (the dev host ignores it), and quit's promise says whether it did.
// `where` tells the page what holds it: 'app' in an app window of the player's browser, which the
// program opens with window=app in the address (the window's own frame has the buttons), 'tab'
// in an ordinary tab. `refused()` is true once the program has turned the page's token away (an
// address from an earlier run, or none at all): the page then says so and nothing else.
// 'tallyglass:ended' on window: the program has gone.
(() => {
  'use strict';
  // Served just before this file (common.js).
  const common = window.__tallyglassCommon;
  delete window.__tallyglassCommon;
  const key = 'tallyglass.token';
  const query = new URLSearchParams(window.location.search);
  let token = query.get('token');
  if (token) window.sessionStorage.setItem(key, token);
  else token = window.sessionStorage.getItem(key) || '';
  const whereKey = 'tallyglass.where';
  if (query.has('window')) {
    window.sessionStorage.setItem(whereKey, query.get('window') === 'app' ? 'app' : 'tab');
  }
  const where = window.sessionStorage.getItem(whereKey) === 'app' ? 'app' : 'tab';

  let refused = token === '';
  let source = null;
  const refusal = () => {
    if (refused) return;
    refused = true;
    // The event stream would be refused too, and retried for ever.
    if (source) source.close();
    window.dispatchEvent(new Event('tallyglass:refused'));
  };

  // The import's calls carry the file, and go through the one route that takes a long body.
  const importCalls = new Set(['handler.App.PreviewImport', 'handler.App.ImportHistory']);
  const call = async (name, args) => {
    try {
      const response = await fetch(importCalls.has(String(name)) ? '/import' : '/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tallyglass-Token': token },
        body: JSON.stringify({ name: String(name), args: args === undefined ? [] : args }),
      });
      if (response.status === 403) refusal();
      if (response.status !== 200) throw `dev host answered status ${response.status}`;
      const reply = await response.json();
      const failed = common.rejection(reply);
      if (failed !== undefined) throw failed;
      return reply.result === undefined ? null : reply.result;
    } catch (error) {
      // The program's own failure goes on as it came; anything else (no answer, a refusal of
      // the dev host's) as its text.
      if (error instanceof Error && typeof error.errorId === 'string') throw error;
      throw typeof error === 'string' ? error : String((error && error.message) || error);
    }
  };

  // Once the program has gone (it ended, or an update replaced it and opened a page of its own),
  // an app window goes too, since it is the program's window; a tab (and a window the browser
  // will not let a script close) hears 'tallyglass:ended' and says so. The stream's error may be
  // a reconnect; only a server that no longer answers at all means the program has gone.
  const programGone = () => {
    fetch('/__tallyglass/devhost.js', { method: 'HEAD', cache: 'no-store' }).catch(() => {
      if (where === 'app') window.close();
      window.dispatchEvent(new Event('tallyglass:ended'));
    });
  };

  const fanOut = common.fanOut();
  const deliver = (event) => fanOut.deliver(event.data);
  // Opened as the page loads, not at its first subscription: the open stream is how the program
  // that serves the page to a browser knows a page is still there (its idle rule, its window's
  // end), whether or not the page has asked to hear anything yet.
  const connect = () => {
    if (source || refused) return;
    source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
    source.addEventListener('message', deliver);
    source.addEventListener('error', programGone);
  };
  connect();
  const on = (name, listener) => {
    connect();
    return fanOut.on(name, listener);
  };

  const nothing = () => {};
  const tallyglass = Object.freeze({
    call,
    on,
    where,
    refused: () => refused,
  // No dialogs of the program's here: files go through the browser's download and file input.
    fileDialogs: false,
    window: Object.freeze({
      minimise: nothing,
      maximise: nothing,
      unmaximise: nothing,
      isMaximised: () => Promise.resolve(false),
      quit: () =>
        fetch('/quit', { method: 'POST', headers: { 'X-Tallyglass-Token': token } })
          .then((response) => response.status === 204)
          .catch(() => false),
    }),
  });
  Object.defineProperty(window, 'tallyglass', { value: tallyglass, enumerable: true });
})();
