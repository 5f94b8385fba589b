// Page runtime, web view variant: window.tallyglass.call(name, args) runs a bound method of the
// program and settles with its JSON result, or rejects with an Error of its error text, its id as
// `errorId` and, when the program names the failure's cause, the cause as `cause` (a message the
// program could not take at all rejects with a plain text);
// window.tallyglass.on(name, listener) hears the program's events of that name (listener gets the
// event's data) until the function it returns is called; window.tallyglass.window moves the
// frameless window. This file is served first in <head>, so everything here exists before the
// page's own module runs.
(() => {
  'use strict';
  // Served just before this file (common.js).
  const common = window.__tallyglassCommon;
  delete window.__tallyglassCommon;
  const channel = window.webkit.messageHandlers.tallyglass;
  let lastId = 0;

  // Every message gets exactly one reply, a JSON text; postMessage hands it back as a promise.
  const post = (message) =>
    channel.postMessage(JSON.stringify(message)).then(
      (text) => JSON.parse(text),
      (error) => {
        throw String((error && error.message) || error);
      },
    );

  const call = (name, args) => {
    const id = ++lastId;
    let sent;
    try {
      sent = post({ id, call: String(name), args: args === undefined ? [] : args });
    } catch (error) {
      // Arguments JSON cannot carry (a BigInt, a cycle) never leave the page.
      return Promise.reject(String((error && error.message) || error));
    }
    return sent.then((reply) => {
      if (reply.id !== id) throw 'reply for another call';
      const failed = common.rejection(reply);
      if (failed !== undefined) throw failed;
      return reply.result === undefined ? null : reply.result;
    });
  };

  // The program delivers each event as a 'tallyglass:event' with {"name", "data"} as JSON text.
  const { on, deliver } = common.fanOut();
  window.addEventListener('tallyglass:event', (event) => deliver(event.detail));

  const operation = (op) => () => {
    post({ window: op }).catch(() => {});
  };

  const tallyglass = Object.freeze({
    call,
    on,
    // The program's own frameless window: the page draws its title bar and window buttons.
    where: 'window',
    refused: () => false,
  // Files are chosen with the desktop's own dialogs, shown by the program.
    fileDialogs: true,
    window: Object.freeze({
      minimise: operation('minimise'),
      maximise: operation('maximise'),
      unmaximise: operation('unmaximise'),
      isMaximised: () => post({ window: 'isMaximised' }).then((reply) => reply.result === true),
      quit: operation('quit'),
    }),
  });
  Object.defineProperty(window, 'tallyglass', { value: tallyglass, enumerable: true });
})();
