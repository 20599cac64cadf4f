// Elements marked with data-shell-drag-region move the window when pressed and toggle
// its maximised state when double-clicked. "" or "true" counts for direct presses on the
// element, "deep" for its whole subtree, "false" blocks dragging there and above.
const DRAG_ATTRIBUTE = 'data-shell-drag-region';
const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio',
                                 'switch', 'option']);

function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName) || element.isContentEditable) {
    return true;
  }
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') {
    return true;
  }
  return CLICKABLE_ROLES.has(element.getAttribute('role'));
}

function startsDrag(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof Element)) {
      continue;
    }
    const mode = element.getAttribute(DRAG_ATTRIBUTE);
    if (mode !== null) {
      if (mode === 'false') {
        return false;
      }
      if (mode === 'deep' || element === event.target) {
        return true;
      }
      continue;
    }
    if (isClickable(element)) {
      return false;
    }
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !startsDrag(event)) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__SHELL_INTERNALS__.invoke('plugin:window|' + command);
}, true);
