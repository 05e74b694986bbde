(event, eventId) => {
  const registry = window['__internal_unstable_listeners_object_id__'];
  const listeners = registry && registry[event];
  // The page entry stays: only its callback is forgotten.
  const listener = listeners && listeners[eventId];
  if (listener) {
    window.__QUARN_INTERNALS__.unregisterCallback(listener.handlerId);
  }
}
