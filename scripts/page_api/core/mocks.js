  // ---------------------------------------------------------------------------------
  // mocks: for running a page without the shell; the shell itself never uses them.

  function mockInternals() {
    if (!window.__SHELL_INTERNALS__) {
      window.__SHELL_INTERNALS__ = {};
    }
    if (!window.__SHELL_EVENT_PLUGIN_INTERNALS__) {
      window.__SHELL_EVENT_PLUGIN_INTERNALS__ = {};
    }
  }

  function mockIPC(handler, options) {
    mockInternals();
    const callbacks = new Map();

    function registerCallback(callback, once = false) {
      const id = window.crypto.getRandomValues(new Uint32Array(1))[0];
      callbacks.set(id, (data) => {
        if (once) {
          unregisterCallback(id);
        }
        return callback && callback(data);
      });
      return id;
    }

    function unregisterCallback(id) {
      callbacks.delete(id);
    }

    function runCallback(id, data) {
      const callback = callbacks.get(id);
      if (callback) {
        callback(data);
      } else {
        console.warn('[mocks] no callback with the id ' + id + ' is registered');
      }
    }

    // The event set played in the page: event name -> handler ids; an event id is
    // the id of its handler.
    const listeners = new Map();
    function eventCommand(cmd, args) {
      switch (cmd) {
        case 'plugin:event|listen': {
          if (!listeners.has(args.event)) {
            listeners.set(args.event, []);
          }
          listeners.get(args.event).push(args.handler);
          return args.handler;
        }
        case 'plugin:event|emit':
        case 'plugin:event|emit_to': {
          for (const id of listeners.get(args.event) || []) {
            runCallback(id, Object.assign({}, args, { id }));
          }
          return null;
        }
        case 'plugin:event|unlisten': {
          const ids = listeners.get(args.event) || [];
          const index = ids.indexOf(args.eventId);
          if (index !== -1) {
            ids.splice(index, 1);
          }
          return null;
        }
        default:
          return null;
      }
    }

    const mockEvents = !!(options && options.shouldMockEvents);
    const shell = window.__SHELL_INTERNALS__;
    shell.invoke = async (cmd, args) =>
      (mockEvents && cmd.startsWith('plugin:event|') ? eventCommand(cmd, args) : handler(cmd, args));
    shell.transformCallback = registerCallback;
    shell.unregisterCallback = unregisterCallback;
    shell.runCallback = runCallback;
    shell.callbacks = callbacks;
    window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener = (_event, id) => {
      unregisterCallback(id);
    };
  }

  function mockWindows(current, ..._others) {
    mockInternals();
    window.__SHELL_INTERNALS__.metadata = {
      currentWindow: { label: current },
      currentWebview: { windowLabel: current, label: current },
    };
  }

  function mockConvertFileSrc(osName) {
    mockInternals();
    window.__SHELL_INTERNALS__.convertFileSrc = (filePath, protocol = 'asset') => {
      const encoded = encodeURIComponent(filePath);
      return osName === 'windows'
        ? 'http://' + protocol + '.localhost/' + encoded
        : protocol + '://localhost/' + encoded;
    };
  }

  function clearMocks() {
    const shell = window.__SHELL_INTERNALS__;
    if (shell !== null && typeof shell === 'object') {
      for (const name of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
                          'callbacks', 'convertFileSrc', 'metadata']) {
        delete shell[name];
      }
    }
    const events = window.__SHELL_EVENT_PLUGIN_INTERNALS__;
    if (events !== null && typeof events === 'object') {
      delete events.unregisterListener;
    }
  }

  const mocks = namespace({ clearMocks, mockConvertFileSrc, mockIPC, mockWindows });

