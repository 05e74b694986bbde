// Elements marked with data-quarn-drag-region move the window when pressed,
// and maximize or restore it on a double click.
// Filled in when the script is built. The region rules below are the same on
// every platform this shell runs on.
const osName = __TEMPLATE_os_name__;

const DRAG_REGION_ATTRIBUTE = 'data-quarn-drag-region';

// Pressing these must keep doing what they do, even inside a drag region.
const CLICKABLE_TAGS = new Set([
  'A',
  'BUTTON',
  'INPUT',
  'SELECT',
  'TEXTAREA',
  'LABEL',
  'SUMMARY',
]);
const CLICKABLE_ROLES = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option',
]);

function isClickableElement(element) {
  if (CLICKABLE_TAGS.has(element.tagName.toUpperCase())) {
    return true;
  }
  if (
    element.hasAttribute('contenteditable') &&
    element.getAttribute('contenteditable') !== 'false'
  ) {
    return true;
  }
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') {
    return true;
  }
  const role = element.getAttribute('role');
  return role !== null && CLICKABLE_ROLES.has(role);
}

// Walks the event's path from the target outwards; the first element that
// decides wins.
function isDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const value = element.getAttribute(DRAG_REGION_ATTRIBUTE);
    if (value === null) {
      if (isClickableElement(element)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      // A plain region covers the marked element itself, not its children.
      return element === event.target;
    }
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  // Only the primary button; a triple click is left to the page.
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
    return;
  }
  if (!isDragRegion(event)) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  const cmd =
    event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__QUARN_INTERNALS__.invoke(cmd);
});
