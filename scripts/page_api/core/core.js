  // ---------------------------------------------------------------------------------
  // core

  function invoke(cmd, args = {}, options) {
    return internals().invoke(cmd, args, options);
  }

  function transformCallback(callback, once = false) {
    return internals().transformCallback(callback, once);
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return internals().convertFileSrc(filePath, protocol);
  }

  function isShell() {
    const global = typeof globalThis !== 'undefined' ? globalThis : window;
    return !!global.isShell;
  }

  // Receives the messages that a command sends it over time. They can arrive out of
  // order (a large one is fetched separately), so each carries its index and early
  // ones wait for their turn; the end marker carries the number of messages sent.
  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #early = new Map();
    #endIndex = undefined;

    constructor(onmessage) {
      if (typeof onmessage === 'function') {
        this.#onmessage = onmessage;
      }
      this.id = transformCallback((raw) => this.#receive(raw));
    }

    #receive(raw) {
      const index = raw.index;
      if ('end' in raw) {
        if (index === this.#nextIndex) {
          this.#close();
        } else {
          this.#endIndex = index;
        }
        return;
      }
      if (index !== this.#nextIndex) {
        this.#early.set(index, raw.message);
        return;
      }
      this.#deliver(raw.message);
      this.#nextIndex += 1;
      while (this.#early.has(this.#nextIndex)) {
        const message = this.#early.get(this.#nextIndex);
        this.#early.delete(this.#nextIndex);
        this.#deliver(message);
        this.#nextIndex += 1;
      }
      if (this.#nextIndex === this.#endIndex) {
        this.#close();
      }
    }

    // A throwing handler must not stop the messages after it, yet the page should
    // still see its error: it is thrown again from a task of its own.
    #deliver(message) {
      try {
        this.#onmessage(message);
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }

    #close() {
      internals().unregisterCallback(this.id);
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return '__CHANNEL__:' + this.id;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    unregister() {
      return invoke('plugin:' + this.plugin + '|remove_listener',
                    { event: this.event, channelId: this.channelId });
    }
  }

  async function addPluginListener(plugin, event, callback) {
    const handler = new Channel(callback);
    try {
      await invoke('plugin:' + plugin + '|register_listener', { event, handler });
    } catch (_) {
      // Plug-ins name the command in one of two ways; the second try decides.
      await invoke('plugin:' + plugin + '|registerListener', { event, handler });
    }
    return new PluginListener(plugin, event, handler.id);
  }

  function checkPermissions(plugin) {
    return invoke('plugin:' + plugin + '|check_permissions');
  }

  function requestPermissions(plugin) {
    return invoke('plugin:' + plugin + '|request_permissions');
  }

  // Something the shell holds for the page under a resource id.
  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }

    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }
  if (typeof Symbol.asyncDispose === 'symbol') {
    defineMethods(Resource.prototype, {
      [Symbol.asyncDispose]() {
        return this.close();
      },
    });
  }

  const core = namespace({
    Channel,
    PluginListener,
    Resource,
    SERIALIZE_TO_IPC_FN,
    addPluginListener,
    checkPermissions,
    convertFileSrc,
    invoke,
    isShell,
    requestPermissions,
    transformCallback,
  });

