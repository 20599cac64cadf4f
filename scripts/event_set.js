// Lets the page API drop the handler of a listener before it tells the shell to forget
// the listener; the listener's entry itself stays.
Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const registry = window[__TEMPLATE_listeners_object__];
      const listeners = registry && registry[event];
      const listener = listeners && listeners[eventId];
      if (listener) {
        window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
      }
    },
  }),
});
