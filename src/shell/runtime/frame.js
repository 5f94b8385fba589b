// Page runtime, window frame: elements whose inherited custom property --tallyglass-drag is
// "drag" move the window. Only the page knows the computed style under the pointer, so the page
// arms a drag on a plain primary press and asks for the move on the first move with the button
// still down; the program starts the system move from the live press it recorded. A press
// released without moving, and every double click, stay with the page. The 6 px resize band is
// handled by the program before the page sees the pointer. Without the program's channel (the dev
// host in a browser) there is no window to move and this does nothing.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tallyglass;
  if (!channel) return;

  let armed = false;

  const isDragRegion = (target) => {
    const element = target instanceof Element ? target : target && target.parentElement;
    if (!element) return false;
    return getComputedStyle(element).getPropertyValue('--tallyglass-drag').trim() === 'drag';
  };

  window.addEventListener(
    'mousedown',
    (event) => {
      armed =
        event.button === 0 &&
        event.buttons === 1 &&
        event.detail === 1 &&
        !document.fullscreenElement &&
        isDragRegion(event.target);
    },
    true,
  );
  window.addEventListener(
    'mousemove',
    (event) => {
      if (!armed) return;
      armed = false;
      if (event.buttons !== 0) channel.postMessage(JSON.stringify({ window: 'move' })).catch(() => {});
    },
    true,
  );
  window.addEventListener('mouseup', () => (armed = false), true);
  window.addEventListener('blur', () => (armed = false));
})();
