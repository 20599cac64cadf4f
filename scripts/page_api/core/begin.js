// The page API: the global object `__SHELL__`, with one namespace per area of the shell.
// Every function ends in one command sent through `__SHELL_INTERNALS__.invoke`; the
// bridge object is looked up when a function is called, never while this script runs,
// so the script also works in a page where the bridge is mocked after it ran.
'use strict';
(function () {
  const SERIALIZE_TO_IPC_FN = '__SHELL_TO_IPC_KEY__';

  const internals = () => window.__SHELL_INTERNALS__;

  // A namespace: frozen, without prototype, so a page cannot bend one of its functions.
  const namespace = (members) => Object.freeze(Object.assign(Object.create(null), members));

  const lowerFirst = (name) => name[0].toLowerCase() + name.slice(1);
  const snakeCase = (name) => name.replace(/[A-Z]/g, (letter) => '_' + letter.toLowerCase());

  // Adds methods the way a class body does: writable, configurable, not enumerable.
  function defineMethods(target, methods) {
    for (const name of Reflect.ownKeys(methods)) {
      Object.defineProperty(target, name,
                            { value: methods[name], writable: true, configurable: true });
    }
  }

