// Elements marked with data-shell-drag-region move the window when pressed and toggle
// its maximised state when double-clicked. "" or "true" counts for presses on the element
// itself only, "deep" for its whole subtree, "false" blocks dragging there and above.
const DRAG_ATTRIBUTE = 'data-shell-drag-region';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio',
                                 'switch', 'option']);

// Only the element's own attributes count: a span inside an editable region is not itself
// something the user clicks into, so it does not stop a "deep" region around it.
function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') {
    return true;
  }
  return CLICKABLE_ROLES.has(element.getAttribute('role'));
}

// The path, not event.target: inside an open shadow root the document sees the host as
// the target, while the press landed on the element at the start of the path.
function isDragRegion(event) {
  const path = event.composedPath();
  for (let index = 0; index < path.length; index += 1) {
    const element = path[index];
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const mode = element.getAttribute(DRAG_ATTRIBUTE);
    if (mode === null) {
      if (isClickable(element)) {
        return false;
      }
      continue;
    }
    if (mode === 'false') {
      return false;
    }
    if (mode === 'deep') {
      return true;
    }
    if (mode === '' || mode === 'true') {
      return index === 0;
    }
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__SHELL_INTERNALS__.invoke('plugin:window|' + command);
}, true);
