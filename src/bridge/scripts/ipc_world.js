// Runs in the bridge's own script world, in the top frame only: the one place
// that can reach the "ipc" script message handler. It forwards what the
// page's window.ipc hands over, together with the address of the document
// that sent it, which the page cannot change from its own world.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener(
    '__QUARN_IPC_MESSAGE__',
    (event) => {
      event.stopImmediatePropagation();
      if (typeof event.detail !== 'string') {
        return;
      }
      handler.postMessage({ url: document.URL, message: event.detail });
    },
    true
  );
})();
