// Page runtime, web view variant: window.tallyglass.call(name, args) runs a bound method of the
// program and settles with its JSON result, or rejects with its error text (a plain string, or,
// when the program names the failure's cause, an Error with that text and the cause as `cause`);
// window.tallyglass.on(name, listener) hears the program's events of that name (listener gets the
// event's data) until the function it returns is called; window.tallyglass.window moves the
// frameless window. This file is served first in <head>, so everything here exists before the
// page's own module runs.
(() => {
  'use strict';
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
      if (reply.error !== null && reply.error !== undefined && reply.error !== '') {
        throw typeof reply.cause === 'string' ? new Error(reply.error, { cause: reply.cause }) : reply.error;
      }
      return reply.result === undefined ? null : reply.result;
    });
  };

  // The program delivers each event as a 'tallyglass:event' with {"name", "data"} as JSON text.
  const listeners = new Map();
  window.addEventListener('tallyglass:event', (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    for (const listener of [...(listeners.get(message.name) || [])]) {
      try {
        listener(message.data);
      } catch (error) {
        // One listener's fault must not keep the event from the others.
        setTimeout(() => {
          throw error;
        });
      }
    }
  });
  const on = (name, listener) => {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (data) => listener(data);
    listeners.get(key).add(entry);
    return () => listeners.get(key).delete(entry);
  };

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
