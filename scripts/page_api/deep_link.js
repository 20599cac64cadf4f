// The page API's "deepLink" namespace: the program's link schemes and the links that
// open it.
'use strict';
(function () {
  const shell = window.__SHELL__;
  if (shell === null || typeof shell !== 'object') {
    return;
  }
  const { invoke } = shell.core;
  const { listen } = shell.event;

  Object.defineProperty(shell, 'deepLink', {
    value: Object.freeze(Object.assign(Object.create(null), {
      getCurrent: () => invoke('plugin:deep-link|get_current'),
      isRegistered: (protocol) => invoke('plugin:deep-link|is_registered', { protocol }),
      register: (protocol) => invoke('plugin:deep-link|register', { protocol }),
      unregister: (protocol) => invoke('plugin:deep-link|unregister', { protocol }),
      onOpenUrl: (handler) => listen('deep-link://new-url', (event) => handler(event.payload)),
    })),
  });
})();
