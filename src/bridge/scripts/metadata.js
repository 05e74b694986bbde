// Which window and web view this page is in; the labels are JSON string
// literals.
Object.defineProperty(window.__QUARN_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __RAW_current_window_label__ },
    currentWebview: { label: __RAW_current_webview_label__ },
  },
});
