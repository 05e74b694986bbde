// The page's handle on the shell's "ipc" script message handler. The handler
// itself lives in the bridge's own script world (ipc_world.js), out of reach
// of the page's scripts and of every subframe; a message crosses over as an
// event on the top document, the one thing both worlds share. What the
// crossing needs is taken now, before any script of the page runs. Added
// before every other script so that the request sender can fall back to it.
(function () {
  const topDocument = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const apply = Reflect.apply;
  const MessageEvent = CustomEvent;
  const toText = String;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => {
        const detail = toText(message);
        apply(dispatch, topDocument, [new MessageEvent('__QUARN_IPC_MESSAGE__', { detail })]);
      },
    }),
  });
})();
