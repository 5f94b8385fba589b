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

  // What a failed reply rejects with: an Error of the program's text whose `errorId` says what
  // failed (the page keys its words on it) and whose `cause` is the failure's cause when the
  // program names one. undefined for a reply that did not fail.
  class CallError extends Error {
    constructor(text, errorId, cause) {
      super(text, cause === undefined ? undefined : { cause });
      this.name = 'CallError';
      this.errorId = errorId;
    }
  }
  const rejection = (reply) => {
    if (reply.error === null || reply.error === undefined || reply.error === '') return undefined;
    return new CallError(
      String(reply.error),
      typeof reply.errorId === 'string' ? reply.errorId : 'other',
      typeof reply.cause === 'string' ? reply.cause : undefined,
    );
  };

  Object.defineProperty(window, '__tallyglassCommon', {
    value: Object.freeze({ fanOut, rejection }),
    configurable: true,
  });
})();
