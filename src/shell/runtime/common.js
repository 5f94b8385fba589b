// What both page runtimes (bridge.js in the program's window, devhost.js in a browser) share:
// the fan-out of the program's events to the page's listeners, and the rejection a failed call
// settles with. Served just before either of them, it leaves one hidden hand-over on window,
// which the runtime takes and removes at once, so the page sees window.tallyglass alone.
(() => {
  'use strict';

  // on(name, listener) adds a listener until the function it returns is called; deliver(text)
  // hands an event ({"name", "data"} as JSON text) to every listener of its name.
  const fanOut = () => {
    const listeners = new Map();
    const deliver = (text) => {
      let message;
      try {
        message = JSON.parse(text);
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
    };
    const on = (name, listener) => {
      const key = String(name);
      if (!listeners.has(key)) listeners.set(key, new Set());
      const entry = (data) => listener(data);
      listeners.get(key).add(entry);
      return () => listeners.get(key).delete(entry);
    };
    return { on, deliver };
  };

  // What a failed reply rejects with: its error text as a plain string, or, when the program
  // names the failure's cause, an Error with that text and the cause as `cause`. undefined for a
  // reply that did not fail.
  const rejection = (reply) => {
    if (reply.error === null || reply.error === undefined || reply.error === '') return undefined;
    return typeof reply.cause === 'string' ? new Error(reply.error, { cause: reply.cause }) : reply.error;
  };

  Object.defineProperty(window, '__tallyglassCommon', {
    value: Object.freeze({ fanOut, rejection }),
    configurable: true,
  });
})();
