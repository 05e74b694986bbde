// The root of the page bridge. An object that is already there is kept, and
// the following scripts add their members to it.
Object.defineProperty(window, 'isQuarn', { value: true });

if (!('__QUARN_INTERNALS__' in window)) {
  Object.defineProperty(window, '__QUARN_INTERNALS__', {
    value: { plugins: {} },
  });
}
