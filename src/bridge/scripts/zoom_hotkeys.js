// Control with -, = / + and 0, or with the mouse wheel, zooms the web view.
(function () {
  const MIN_ZOOM_LEVEL = 0.2;
  const MAX_ZOOM_LEVEL = 10;
  const ZOOM_STEP = 0.2;

  let zoomLevel = 1;

  function applyZoomLevel() {
    zoomLevel = Math.min(Math.max(zoomLevel, MIN_ZOOM_LEVEL), MAX_ZOOM_LEVEL);
    window.__QUARN_INTERNALS__.invoke('plugin:webview|set_webview_zoom', {
      value: zoomLevel,
    });
  }

  window.addEventListener('keydown', (event) => {
    if (!event.ctrlKey) {
      return;
    }
    switch (event.key) {
      case '-':
        zoomLevel -= ZOOM_STEP;
        break;
      case '=':
      case '+':
        zoomLevel += ZOOM_STEP;
        break;
      case '0':
        zoomLevel = 1;
        break;
      default:
        return;
    }
    applyZoomLevel();
  });

  // Not passive: the browser's own Control-wheel zoom must not run as well.
  window.addEventListener(
    'mousewheel',
    (event) => {
      if (!event.ctrlKey) {
        return;
      }
      event.preventDefault();
      if (event.deltaY < 0) {
        zoomLevel += ZOOM_STEP;
      } else {
        zoomLevel -= ZOOM_STEP;
      }
      applyZoomLevel();
    },
    { passive: false }
  );
})();
