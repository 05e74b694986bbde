;(function () {
  const pattern = window.__QUARN_INTERNALS__.__QUARN_PATTERN__.pattern;
  // Only an isolating pattern would route messages through this origin;
  // "brownfield" hands them straight to the sender.
  const isolationOrigin = __TEMPLATE_isolation_origin__;

  Object.defineProperty(window.__QUARN_INTERNALS__, 'ipc', {
    value: Object.freeze((message) => {
      switch (pattern) {
        case 'brownfield':
          window.__QUARN_INTERNALS__.postMessage(message);
          break;
        default:
          throw new Error(
            `no IPC route for the pattern ${pattern} (isolation origin "${isolationOrigin}")`
          );
      }
    }),
  });
})();
