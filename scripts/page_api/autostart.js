// The page API's "autostart" namespace: start-at-login on and off.
'use strict';
(function () {
  const shell = window.__SHELL__;
  if (shell === null || typeof shell !== 'object') {
    return;
  }
  const { invoke } = shell.core;

  Object.defineProperty(shell, 'autostart', {
    value: Object.freeze(Object.assign(Object.create(null), {
      enable: () => invoke('plugin:autostart|enable'),
      disable: () => invoke('plugin:autostart|disable'),
      isEnabled: async () => Boolean(await invoke('plugin:autostart|is_enabled')),
    })),
  });
})();
