Object.defineProperty(window, '__QUARN_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: __RAW_unregister_listener_function__,
  },
});
