// The core of the page side of the bridge: the pattern record, the pattern dispatcher
// `ipc`, callbacks, `invoke`, `convertFileSrc` and the event dispatcher.
__TEMPLATE_freeze_prototype__
(function () {
  const internals = window.__SHELL_INTERNALS__;
  const define = (name, value) =>
    Object.defineProperty(internals, name, { value, enumerable: true });

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  define('__SHELL_PATTERN__', deepFreeze({ pattern: 'brownfield' }));

  define('ipc', Object.freeze(function ipc(message) {
    // "brownfield": messages go to the transport unchanged.
    if (internals.__SHELL_PATTERN__.pattern === 'brownfield') {
      internals.postMessage(message);
    }
  }));

  define('convertFileSrc', function convertFileSrc(path, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(path);
  });

  const callbacks = new Map();

  // Ids come from the cryptographic random source, drawn 64 at a time: one draw per id
  // would cost more than the rest of a call.
  const randomIds = new Uint32Array(64);
  let randomIdsLeft = 0;
  function newCallbackId() {
    let id;
    do {
      if (randomIdsLeft === 0) {
        window.crypto.getRandomValues(randomIds);
        randomIdsLeft = randomIds.length;
      }
      randomIdsLeft -= 1;
      id = randomIds[randomIdsLeft];
    } while (callbacks.has(id));
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(Number(id));
  }

  function transformCallback(callback, once = false) {
    const id = newCallbackId();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(Number(id));
    if (callback) {
      callback(data);
    } else {
      console.warn('Callback id ' + id + ' was not found; the page was probably reloaded ' +
                   'while a call to the shell was pending.');
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      // The two once-callbacks of the call, each forgetting both ids when it runs; made
      // here rather than through transformCallback, which would wrap each once more.
      const callback = newCallbackId();
      callbacks.set(callback, (result) => {
        callbacks.delete(callback);
        resolve(result);
        callbacks.delete(error);
      });
      const error = newCallbackId();
      callbacks.set(error, (failure) => {
        callbacks.delete(error);
        reject(failure);
        callbacks.delete(callback);
      });
      if (typeof internals.ipc === 'function') {
        internals.ipc({ cmd, callback, error, payload, options });
        return;
      }
      const timer = setInterval(() => {
        if (typeof internals.ipc === 'function') {
          clearInterval(timer);
          internals.ipc({ cmd, callback, error, payload, options });
        }
      }, 50);
    });
  }

  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);

  // Delivers one emitted event to the listeners of this page that the shell named.
  const listenersObject = __TEMPLATE_listeners_object__;
  Object.defineProperty(window, __TEMPLATE_listeners_function__, {
    value: function (eventData, ids) {
      const registry = window[listenersObject];
      const listeners = registry && registry[eventData.event];
      if (!listeners) {
        return;
      }
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          internals.runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
})();
