// window.ipc: the page's door to the web view's script message handler "ipc". Frozen,
// so a page cannot swap the door for one of its own.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage(message) {
      window.webkit.messageHandlers.ipc.postMessage(message);
    },
  }),
});
