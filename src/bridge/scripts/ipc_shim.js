// The page's handle on the shell's "ipc" script message handler. Added before
// every other script so that the request sender can fall back to it.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: (message) => window.webkit.messageHandlers.ipc.postMessage(message),
  }),
});
