// The labels of the window and web view that show this page.
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_window_label__ },
    currentWebview: { windowLabel: __TEMPLATE_window_label__, label: __TEMPLATE_webview_label__ },
  },
  enumerable: true,
});
