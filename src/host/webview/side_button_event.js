// A side mouse button pressed or released over the page, replayed as a DOM
// MouseEvent on the element under the pointer. The shell fills in the values
// for each press and release. A mouseup that the page does not cancel steps
// back (button 3) or forward (button 4) in the page's history.
(function () {
  const type = __RAW_type__;
  const button = __RAW_button__;
  const x = __RAW_x__;
  const y = __RAW_y__;
  const target = document.elementFromPoint(x, y);
  const event = new MouseEvent(type, {
    view: window,
    button: button,
    buttons: __RAW_buttons__,
    bubbles: true,
    cancelable: true,
    composed: true,
    cancelBubble: false,
    detail: __RAW_detail__,
    x: x,
    clientX: x,
    layerX: x,
    pageX: x,
    y: y,
    clientY: y,
    layerY: y,
    pageY: y,
    screenX: window.screenX + x,
    screenY: window.screenY + y,
    ctrlKey: __RAW_ctrl_key__,
    metaKey: __RAW_meta_key__,
    shiftKey: __RAW_shift_key__,
    altKey: __RAW_alt_key__,
  });
  if (target) {
    target.dispatchEvent(event);
  }
  if (type === 'mouseup' && !event.defaultPrevented) {
    if (button === 3) {
      window.history.back();
    } else if (button === 4) {
      window.history.forward();
    }
  }
})();
