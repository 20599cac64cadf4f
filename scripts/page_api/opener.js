// The page API's "opener" namespace: addresses and files handed to the desktop.
'use strict';
(function () {
  const shell = window.__SHELL__;
  if (shell === null || typeof shell !== 'object') {
    return;
  }
  const { invoke } = shell.core;

  Object.defineProperty(shell, 'opener', {
    value: Object.freeze(Object.assign(Object.create(null), {
      async openPath(path, openWith) {
        await invoke('plugin:opener|open_path', { path, with: openWith });
      },
      async openUrl(url, openWith) {
        await invoke('plugin:opener|open_url', { url, with: openWith });
      },
      revealItemInDir: (paths) =>
        invoke('plugin:opener|reveal_item_in_dir',
               { paths: typeof paths === 'string' ? [paths] : paths }),
    })),
  });
})();
