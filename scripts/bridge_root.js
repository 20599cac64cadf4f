// Marks the page as hosted by the desktop shell and creates the bridge object that the
// scripts after this one fill in.
Object.defineProperty(window, 'isShell', { value: true });
if (!window.__SHELL_INTERNALS__) {
  const internals = {};
  Object.defineProperty(internals, 'plugins', { value: {}, enumerable: true });
  Object.defineProperty(window, '__SHELL_INTERNALS__', { value: internals });
}
