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

  // ---------------------------------------------------------------------------------
  // dpi

  // Rounds halves away from zero, as the shell does (Math.round sends -2.5 to -2).
  const roundAway = (n) => Math.sign(n) * Math.round(Math.abs(n));

  // A pair of numbers of one kind, made from (a, b), {a, b} or {Kind: {a, b}}.
  function readPair(args, kind, first, second) {
    if (args.length === 1 && args[0] !== null && typeof args[0] === 'object') {
      const object = kind in args[0] ? args[0][kind] : args[0];
      return [object[first], object[second]];
    }
    return [args[0], args[1]];
  }

  function withBridgeForm(Class, form) {
    defineMethods(Class.prototype, {
      [SERIALIZE_TO_IPC_FN]: form,
      toJSON() {
        return this[SERIALIZE_TO_IPC_FN]();
      },
    });
  }

  class LogicalSize {
    constructor(...args) {
      this.type = 'Logical';
      [this.width, this.height] = readPair(args, 'Logical', 'width', 'height');
    }

    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }

    round() {
      return new LogicalSize(roundAway(this.width), roundAway(this.height));
    }
  }

  class PhysicalSize {
    constructor(...args) {
      this.type = 'Physical';
      [this.width, this.height] = readPair(args, 'Physical', 'width', 'height');
    }

    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }

    round() {
      return new PhysicalSize(roundAway(this.width), roundAway(this.height));
    }
  }

  class LogicalPosition {
    constructor(...args) {
      this.type = 'Logical';
      [this.x, this.y] = readPair(args, 'Logical', 'x', 'y');
    }

    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }

    round() {
      return new LogicalPosition(roundAway(this.x), roundAway(this.y));
    }
  }

  class PhysicalPosition {
    constructor(...args) {
      this.type = 'Physical';
      [this.x, this.y] = readPair(args, 'Physical', 'x', 'y');
    }

    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }

    round() {
      return new PhysicalPosition(roundAway(this.x), roundAway(this.y));
    }
  }

  function sizeForm() {
    return { width: this.width, height: this.height };
  }
  function positionForm() {
    return { x: this.x, y: this.y };
  }
  withBridgeForm(LogicalSize, sizeForm);
  withBridgeForm(PhysicalSize, sizeForm);
  withBridgeForm(LogicalPosition, positionForm);
  withBridgeForm(PhysicalPosition, positionForm);

  // One size of either kind, for commands that take both.
  class Size {
    constructor(size) {
      this.size = size;
    }

    toLogical(scaleFactor) {
      return this.size instanceof LogicalSize ? this.size : this.size.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.size instanceof PhysicalSize ? this.size : this.size.toPhysical(scaleFactor);
    }
  }
  withBridgeForm(Size, function () {
    return { [this.size.type]: { width: this.size.width, height: this.size.height } };
  });

  class Position {
    constructor(position) {
      this.position = position;
    }

    toLogical(scaleFactor) {
      return this.position instanceof LogicalPosition
        ? this.position : this.position.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.position instanceof PhysicalPosition
        ? this.position : this.position.toPhysical(scaleFactor);
    }
  }
  withBridgeForm(Position, function () {
    return { [this.position.type]: { x: this.position.x, y: this.position.y } };
  });

  const asSize = (size) => (size instanceof Size ? size : new Size(size));
  const asPosition = (position) => (position instanceof Position ? position : new Position(position));

  const dpiClasses = { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size };
  const dpi = namespace(dpiClasses);

  // ---------------------------------------------------------------------------------
  // event

  const ShellEvent = Object.freeze({
    WINDOW_RESIZED: 'shell://resize',
    WINDOW_MOVED: 'shell://move',
    WINDOW_CLOSE_REQUESTED: 'shell://close-requested',
    WINDOW_DESTROYED: 'shell://destroyed',
    WINDOW_FOCUS: 'shell://focus',
    WINDOW_BLUR: 'shell://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'shell://scale-change',
    WINDOW_THEME_CHANGED: 'shell://theme-changed',
    WINDOW_CREATED: 'shell://window-created',
    WINDOW_SUSPENDED: 'shell://suspended',
    WINDOW_RESUMED: 'shell://resumed',
    WEBVIEW_CREATED: 'shell://webview-created',
    DRAG_ENTER: 'shell://drag-enter',
    DRAG_OVER: 'shell://drag-over',
    DRAG_DROP: 'shell://drag-drop',
    DRAG_LEAVE: 'shell://drag-leave',
  });

  const labelTarget = (target) =>
    (typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target);

  async function unlisten(event, eventId) {
    window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  }

  async function listen(event, handler, options) {
    const target = options && options.target;
    const eventId = await invoke('plugin:event|listen', {
      event,
      target: typeof target === 'string' || (target !== null && typeof target === 'object')
        ? labelTarget(target) : { kind: 'Any' },
      handler: transformCallback(handler),
    });
    return async () => unlisten(event, eventId);
  }

  function once(event, handler, options) {
    return listen(event, (eventData) => {
      void unlisten(event, eventData.id);
      handler(eventData);
    }, options);
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: labelTarget(target), event, payload });
  }

  const event = namespace({ ShellEvent, emit, emitTo, listen, once });

  // ---------------------------------------------------------------------------------
  // image

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba, width, height }));
    }

    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes }));
    }

    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }

    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }

    size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  // What an image argument becomes on its way to the shell: a path text, the id of an
  // image the shell already holds, or raw data as it is.
  function transformImage(image) {
    if (image === null || image === undefined) {
      return null;
    }
    if (typeof image === 'string') {
      return image;
    }
    if (image instanceof Image) {
      return image.rid;
    }
    return image;
  }

  const image = namespace({ Image, transformImage });

  // ---------------------------------------------------------------------------------
  // app

  const BundleType = Object.freeze({
    Nsis: 'nsis',
    Msi: 'msi',
    Deb: 'deb',
    Rpm: 'rpm',
    AppImage: 'appimage',
    Pacman: 'pacman',
    App: 'app',
  });

  const app = namespace({
    BundleType,
    async defaultWindowIcon() {
      const rid = await invoke('plugin:app|default_window_icon');
      return rid === null || rid === undefined ? null : new Image(rid);
    },
    exit: (code = 0) => invoke('plugin:app|exit', { code }),
    fetchDataStoreIdentifiers: () => invoke('plugin:app|fetch_data_store_identifiers'),
    fetchProfileIdentifiers: () => invoke('plugin:app|fetch_profile_identifiers'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getName: () => invoke('plugin:app|name'),
    getShellVersion: () => invoke('plugin:app|shell_version'),
    getVersion: () => invoke('plugin:app|version'),
    hide: () => invoke('plugin:app|app_hide'),
    onBackButtonPress: (handler) => addPluginListener('app', 'back-button', handler),
    removeDataStore: (uuid) => invoke('plugin:app|remove_data_store', { uuid }),
    removeProfile: (id) => invoke('plugin:app|remove_profile', { profileIdentifier: id }),
    setDockVisibility: (visible) => invoke('plugin:app|set_dock_visibility', { visible }),
    setTheme: (theme) => invoke('plugin:app|set_app_theme', { theme }),
    show: () => invoke('plugin:app|app_show'),
    supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
  });

  // ---------------------------------------------------------------------------------
  // path

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const directoryFunctions = {};
  for (const [name, directory] of Object.entries(BaseDirectory)) {
    directoryFunctions[lowerFirst(name) + 'Dir'] =
      () => invoke('plugin:path|resolve_directory', { directory });
  }

  const path = namespace({
    BaseDirectory,
    ...directoryFunctions,
    resolveResource: (path) =>
      invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path }),
    basename: (path, ext) => invoke('plugin:path|basename', { path, ext }),
    dirname: (path) => invoke('plugin:path|dirname', { path }),
    extname: (path) => invoke('plugin:path|extname', { path }),
    isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
    normalize: (path) => invoke('plugin:path|normalize', { path }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    resolveExternalBin: (name) => invoke('plugin:path|resolve_external_bin', { name }),
    sep: () => internals().plugins.path.sep,
    delimiter: () => internals().plugins.path.delimiter,
  });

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

  // ---------------------------------------------------------------------------------
  // Windows, web views and web-view windows

  // The two events that an object raises in the page about its own creation; they
  // never go to the shell.
  const CREATION_EVENTS = ['shell://created', 'shell://error'];

  // Adds `handler` to the in-page list of `object` for one of the creation events and
  // gives its remover; false for every other event.
  function listenInPage(object, eventName, handler) {
    if (!CREATION_EVENTS.includes(eventName)) {
      return false;
    }
    const list = object.listeners[eventName] || (object.listeners[eventName] = []);
    list.push(handler);
    return () => {
      const index = list.indexOf(handler);
      if (index !== -1) {
        list.splice(index, 1);
      }
    };
  }

  function emitInPage(object, eventName, payload) {
    if (!CREATION_EVENTS.includes(eventName)) {
      return false;
    }
    for (const handler of (object.listeners[eventName] || []).slice()) {
      handler({ event: eventName, id: -1, payload });
    }
    return true;
  }

  function announceCreation(object, creation) {
    creation.then(
      () => emitInPage(object, 'shell://created'),
      (error) => emitInPage(object, 'shell://error', error));
  }

  // Creation options as the create commands take them.
  function creationOptions(options, label) {
    const copy = Object.assign({}, options, { label });
    if (copy.parent !== undefined && copy.parent !== null && typeof copy.parent !== 'string') {
      copy.parent = copy.parent.label;
    }
    if (typeof copy.onNewWindow === 'string') {
      copy.onNewWindow = { action: copy.onNewWindow };
    }
    return copy;
  }

  function monitorFrom(monitor) {
    if (monitor === null || monitor === undefined) {
      return null;
    }
    return {
      name: monitor.name,
      scaleFactor: monitor.scaleFactor,
      position: new PhysicalPosition(monitor.position),
      size: new PhysicalSize(monitor.size),
      workArea: {
        position: new PhysicalPosition(monitor.workArea.position),
        size: new PhysicalSize(monitor.workArea.size),
      },
    };
  }

  function dragDropListeners(object, handler) {
    const deliver = (type, paths) => (event) => {
      const payload = { type };
      if (paths) {
        payload.paths = event.payload.paths;
      }
      if (type !== 'leave') {
        payload.position = new PhysicalPosition(event.payload.position);
      }
      handler(Object.assign({}, event, { payload }));
    };
    return Promise.all([
      object.listen(ShellEvent.DRAG_ENTER, deliver('enter', true)),
      object.listen(ShellEvent.DRAG_OVER, deliver('over', false)),
      object.listen(ShellEvent.DRAG_DROP, deliver('drop', true)),
      object.listen(ShellEvent.DRAG_LEAVE, deliver('leave', false)),
    ]).then((removers) => () => removers.forEach((remove) => remove()));
  }

  const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });
  const ProgressBarStatus = Object.freeze({
    None: 'none',
    Normal: 'normal',
    Indeterminate: 'indeterminate',
    Paused: 'paused',
    Error: 'error',
  });
  const EffectState = Object.freeze({
    FollowsWindowActiveState: 'followsWindowActiveState',
    Active: 'active',
    Inactive: 'inactive',
  });
  const Effect = Object.freeze(Object.fromEntries([
    'AppearanceBased', 'Light', 'Dark', 'MediumLight', 'UltraDark', 'Titlebar', 'Selection',
    'Menu', 'Popover', 'Sidebar', 'HeaderView', 'Sheet', 'WindowBackground', 'HudWindow',
    'FullScreenUI', 'Tooltip', 'ContentBackground', 'UnderWindowBackground',
    'UnderPageBackground', 'LiquidGlassRegular', 'LiquidGlassClear', 'Mica', 'Blur', 'Acrylic',
    'Tabbed', 'TabbedDark', 'TabbedLight',
  ].map((name) => [name, lowerFirst(name)])));

  class CloseRequestEvent {
    #preventDefault = false;

    constructor(event) {
      this.event = event.event;
      this.id = event.id;
    }

    preventDefault() {
      this.#preventDefault = true;
    }

    isPreventDefault() {
      return this.#preventDefault;
    }
  }

  function getCurrentWindow() {
    return new Window(internals().metadata.currentWindow.label, { skip: true });
  }

  async function getAllWindows() {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.map((label) => new Window(label, { skip: true }));
  }

  class Window {
    constructor(label, options = {}) {
      this.label = label;
      this.listeners = Object.create(null);
      if (!(options && options.skip)) {
        announceCreation(this, invoke('plugin:window|create',
                                      { options: creationOptions(options, label) }));
      }
    }

    static async getByLabel(label) {
      return (await getAllWindows()).find((window) => window.label === label) || null;
    }

    static getCurrent() {
      return getCurrentWindow();
    }

    static getAll() {
      return getAllWindows();
    }

    static async getFocusedWindow() {
      for (const window of await getAllWindows()) {
        if (await window.isFocused()) {
          return window;
        }
      }
      return null;
    }

    async listen(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        listen(eventName, handler, { target: { kind: 'Window', label: this.label } });
    }

    async once(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        once(eventName, handler, { target: { kind: 'Window', label: this.label } });
    }

    async emit(eventName, payload) {
      if (!emitInPage(this, eventName, payload)) {
        await emit(eventName, payload);
      }
    }

    async emitTo(target, eventName, payload) {
      if (!emitInPage(this, eventName, payload)) {
        await emitTo(target, eventName, payload);
      }
    }

    onResized(handler) {
      return this.listen(ShellEvent.WINDOW_RESIZED, (event) => {
        event.payload = new PhysicalSize(event.payload);
        handler(event);
      });
    }

    onMoved(handler) {
      return this.listen(ShellEvent.WINDOW_MOVED, (event) => {
        event.payload = new PhysicalPosition(event.payload);
        handler(event);
      });
    }

    onScaleChanged(handler) {
      return this.listen(ShellEvent.WINDOW_SCALE_FACTOR_CHANGED, (event) => {
        event.payload.size = new PhysicalSize(event.payload.size);
        handler(event);
      });
    }

    onThemeChanged(handler) {
      return this.listen(ShellEvent.WINDOW_THEME_CHANGED, handler);
    }

    async onFocusChanged(handler) {
      const removeFocus = await this.listen(ShellEvent.WINDOW_FOCUS,
        (event) => handler(Object.assign({}, event, { payload: true })));
      const removeBlur = await this.listen(ShellEvent.WINDOW_BLUR,
        (event) => handler(Object.assign({}, event, { payload: false })));
      return () => {
        removeFocus();
        removeBlur();
      };
    }

    onDragDropEvent(handler) {
      return dragDropListeners(this, handler);
    }

    onCloseRequest(handler) {
      return this.listen(ShellEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
        const request = new CloseRequestEvent(event);
        await handler(request);
        if (!request.isPreventDefault()) {
          await this.destroy();
        }
      });
    }
  }

  // The plain window commands: "plugin:window|" and the method's name in snake case.
  const windowQueries = [
    'scaleFactor', 'isFullscreen', 'isMinimized', 'isMaximized', 'isFocused', 'isDecorated',
    'isResizable', 'isMaximizable', 'isMinimizable', 'isClosable', 'isVisible', 'isEnabled',
    'title', 'theme', 'isAlwaysOnTop', 'activityName', 'sceneIdentifier',
    // actions
    'center', 'maximize', 'unmaximize', 'toggleMaximize', 'minimize', 'unminimize', 'show',
    'hide', 'close', 'destroy', 'setFocus', 'startDragging',
  ];
  const windowSetters = [
    'setResizable', 'setEnabled', 'setMaximizable', 'setMinimizable', 'setClosable',
    'setTitle', 'setDecorations', 'setShadow', 'setEffects', 'setAlwaysOnTop',
    'setAlwaysOnBottom', 'setContentProtected', 'setFullscreen', 'setFullscreenOnMonitor',
    'setSimpleFullscreen', 'setFocusable', 'setSkipTaskbar', 'setCursorGrab',
    'setCursorVisible', 'setCursorIcon', 'setBackgroundColor', 'setIgnoreCursorEvents',
    'startResizeDragging', 'setBadgeCount', 'setBadgeLabel', 'setProgressBar',
    'setVisibleOnAllWorkspaces', 'setTitleBarStyle', 'setTheme',
  ];
  const windowCommand = (name) => 'plugin:window|' + snakeCase(name);
  const windowMethods = {};
  for (const name of windowQueries) {
    windowMethods[name] = function () {
      return invoke(windowCommand(name), { label: this.label });
    };
  }
  for (const name of windowSetters) {
    windowMethods[name] = function (value) {
      return invoke(windowCommand(name), { label: this.label, value });
    };
  }
  function windowSetter(name, toValue) {
    return function (...args) {
      return invoke(windowCommand(name), { label: this.label, value: toValue(...args) });
    };
  }
  const optionalSize = (size) => (size === null || size === undefined ? null : asSize(size));
  const logicalOrNull = (n) => (n === null || n === undefined ? null : { Logical: n });
  Object.assign(windowMethods, {
    async innerPosition() {
      return new PhysicalPosition(await invoke('plugin:window|inner_position', { label: this.label }));
    },
    async outerPosition() {
      return new PhysicalPosition(await invoke('plugin:window|outer_position', { label: this.label }));
    },
    async innerSize() {
      return new PhysicalSize(await invoke('plugin:window|inner_size', { label: this.label }));
    },
    async outerSize() {
      return new PhysicalSize(await invoke('plugin:window|outer_size', { label: this.label }));
    },
    clearEffects: windowSetter('setEffects', () => null),
    requestUserAttention: windowSetter('requestUserAttention', (type) => {
      if (type === null || type === undefined) {
        return null;
      }
      return { type: type === UserAttentionType.Critical ? 'Critical' : 'Informational' };
    }),
    setSize: windowSetter('setSize', asSize),
    setMinSize: windowSetter('setMinSize', optionalSize),
    setMaxSize: windowSetter('setMaxSize', optionalSize),
    setPosition: windowSetter('setPosition', asPosition),
    setCursorPosition: windowSetter('setCursorPosition', asPosition),
    setSizeConstraints: windowSetter('setSizeConstraints', (constraints) => ({
      minWidth: logicalOrNull(constraints && constraints.minWidth),
      minHeight: logicalOrNull(constraints && constraints.minHeight),
      maxWidth: logicalOrNull(constraints && constraints.maxWidth),
      maxHeight: logicalOrNull(constraints && constraints.maxHeight),
    })),
    setIcon: windowSetter('setIcon', transformImage),
    setOverlayIcon: windowSetter('setOverlayIcon',
      (icon) => (icon ? transformImage(icon) : undefined)),
  });
  defineMethods(Window.prototype, windowMethods);

  const window_ = namespace({
    CloseRequestEvent,
    Effect,
    EffectState,
    ProgressBarStatus,
    UserAttentionType,
    Window,
    ...dpiClasses,
    availableMonitors: async () =>
      (await invoke('plugin:window|available_monitors')).map(monitorFrom),
    currentMonitor: async () => monitorFrom(await invoke('plugin:window|current_monitor')),
    cursorPosition: async () =>
      new PhysicalPosition(await invoke('plugin:window|cursor_position')),
    getAllWindows,
    getCurrentWindow,
    monitorFromPoint: async (x, y) =>
      monitorFrom(await invoke('plugin:window|monitor_from_point', { x, y })),
    primaryMonitor: async () => monitorFrom(await invoke('plugin:window|primary_monitor')),
  });

  function getCurrentWebview() {
    return new Webview(getCurrentWindow(), internals().metadata.currentWebview.label,
                       { skip: true });
  }

  async function getAllWebviews() {
    const webviews = await invoke('plugin:webview|get_all_webviews');
    return webviews.map((webview) => new Webview(new Window(webview.windowLabel, { skip: true }),
                                                 webview.label, { skip: true }));
  }

  class Webview {
    constructor(window, label, options = {}) {
      this.window = window;
      this.label = label;
      this.listeners = Object.create(null);
      if (!(options && options.skip)) {
        announceCreation(this, invoke('plugin:webview|create_webview', {
          windowLabel: window.label,
          options: creationOptions(options, label),
        }));
      }
    }

    static async getByLabel(label) {
      return (await getAllWebviews()).find((webview) => webview.label === label) || null;
    }

    static getCurrent() {
      return getCurrentWebview();
    }

    static getAll() {
      return getAllWebviews();
    }

    async listen(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        listen(eventName, handler, { target: { kind: 'Webview', label: this.label } });
    }

    async once(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        once(eventName, handler, { target: { kind: 'Webview', label: this.label } });
    }

    async emit(eventName, payload) {
      if (!emitInPage(this, eventName, payload)) {
        await emit(eventName, payload);
      }
    }

    async emitTo(target, eventName, payload) {
      if (!emitInPage(this, eventName, payload)) {
        await emitTo(target, eventName, payload);
      }
    }

    async position() {
      return new PhysicalPosition(await invoke('plugin:webview|webview_position', { label: this.label }));
    }

    async size() {
      return new PhysicalSize(await invoke('plugin:webview|webview_size', { label: this.label }));
    }

    close() {
      return invoke('plugin:webview|webview_close', { label: this.label });
    }

    hide() {
      return invoke('plugin:webview|webview_hide', { label: this.label });
    }

    show() {
      return invoke('plugin:webview|webview_show', { label: this.label });
    }

    setFocus() {
      return invoke('plugin:webview|set_webview_focus', { label: this.label });
    }

    setSize(size) {
      return invoke('plugin:webview|set_webview_size', { label: this.label, value: asSize(size) });
    }

    setPosition(position) {
      return invoke('plugin:webview|set_webview_position',
                    { label: this.label, value: asPosition(position) });
    }

    setAutoResize(value) {
      return invoke('plugin:webview|set_webview_auto_resize', { label: this.label, value });
    }

    setZoom(value) {
      return invoke('plugin:webview|set_webview_zoom', { label: this.label, value });
    }

    setBackgroundColor(value) {
      return invoke('plugin:webview|set_webview_background_color', { label: this.label, value });
    }

    reparent(window) {
      return invoke('plugin:webview|reparent', {
        label: this.label,
        window: typeof window === 'string' ? window : window && window.label,
      });
    }

    clearAllBrowsingData() {
      return invoke('plugin:webview|clear_all_browsing_data');
    }

    onDragDropEvent(handler) {
      return dragDropListeners(this, handler);
    }
  }

  const webview = namespace({ Webview, getAllWebviews, getCurrentWebview });

  function getCurrentViewWindow() {
    return new ViewWindow(internals().metadata.currentWebview.label, { skip: true });
  }

  async function getAllViewWindows() {
    const labels = await invoke('plugin:window|get_all_windows');
    return labels.map((label) => new ViewWindow(label, { skip: true }));
  }

  // A window together with its web view: its own methods, then those of `Window`, then
  // those of `Webview` whose names are still free (so a shared name is a window command).
  class ViewWindow {
    constructor(label, options = {}) {
      this.label = label;
      this.listeners = Object.create(null);
      if (!(options && options.skip)) {
        announceCreation(this, invoke('plugin:webview|create_webview_window',
                                      { options: creationOptions(options, label) }));
      }
    }

    static async getByLabel(label) {
      const labels = await invoke('plugin:window|get_all_windows');
      return labels.includes(label) ? new ViewWindow(label, { skip: true }) : null;
    }

    static getCurrent() {
      return getCurrentViewWindow();
    }

    static getAll() {
      return getAllViewWindows();
    }

    async listen(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        listen(eventName, handler, { target: { kind: 'ViewWindow', label: this.label } });
    }

    async once(eventName, handler) {
      return listenInPage(this, eventName, handler) ||
        once(eventName, handler, { target: { kind: 'ViewWindow', label: this.label } });
    }

    async setBackgroundColor(value) {
      await invoke('plugin:window|set_background_color', { label: this.label, value });
      return invoke('plugin:webview|set_webview_background_color', { label: this.label, value });
    }
  }
  for (const Source of [Window, Webview]) {
    for (const name of Object.getOwnPropertyNames(Source.prototype)) {
      if (!Object.prototype.hasOwnProperty.call(ViewWindow.prototype, name)) {
        Object.defineProperty(ViewWindow.prototype, name,
                              Object.getOwnPropertyDescriptor(Source.prototype, name));
      }
    }
  }

  const viewWindow = namespace({ ViewWindow, getAllViewWindows, getCurrentViewWindow });

  // ---------------------------------------------------------------------------------
  // menu

  const NativeIcon = Object.freeze(Object.fromEntries([
    'Add', 'Advanced', 'Bluetooth', 'Bookmarks', 'Caution', 'ColorPanel', 'ColumnView',
    'Computer', 'EnterFullScreen', 'Everyone', 'ExitFullScreen', 'FlowView', 'Folder',
    'FolderBurnable', 'FolderSmart', 'FollowLinkFreestanding', 'FontPanel', 'GoLeft', 'GoRight',
    'Home', 'IChatTheater', 'IconView', 'Info', 'InvalidDataFreestanding', 'LeftFacingTriangle',
    'ListView', 'LockLocked', 'LockUnlocked', 'MenuMixedState', 'MenuOnState', 'MobileMe',
    'MultipleDocuments', 'Network', 'Path', 'PreferencesGeneral', 'QuickLook',
    'RefreshFreestanding', 'Refresh', 'Remove', 'RevealFreestanding', 'RightFacingTriangle',
    'Share', 'Slideshow', 'SmartBadge', 'StatusAvailable', 'StatusNone',
    'StatusPartiallyAvailable', 'StatusUnavailable', 'StopProgressFreestanding', 'StopProgress',
    'TrashEmpty', 'TrashFull', 'User', 'UserAccounts', 'UserGroup', 'UserGuest',
  ].map((name) => [name, name])));

  class MenuItemBase extends Resource {
    #id;
    #kind;

    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }

    get id() {
      return this.#id;
    }

    get kind() {
      return this.#kind;
    }
  }

  // Creation options as the shell takes them: actions become handler channels, icons
  // their bridge form, and entries of `items` are converted one by one.
  function menuOptions(options) {
    const copy = Object.assign({}, options);
    const about = copy.item && typeof copy.item === 'object' && copy.item.About;
    if (about && typeof about === 'object' && about.icon) {
      copy.item = Object.assign({}, copy.item,
                                { About: Object.assign({}, about, { icon: transformImage(about.icon) }) });
    }
    if (copy.icon) {
      copy.icon = transformImage(copy.icon);
    }
    if (copy.items) {
      copy.items = menuEntries(copy.items);
    }
    return copy;
  }

  function menuEntry(entry) {
    if (entry instanceof MenuItemBase) {
      return [entry.rid, entry.kind];
    }
    const converted = menuOptions(entry);
    if (typeof converted.action === 'function') {
      converted.handler = new Channel(converted.action);
      delete converted.action;
    }
    return converted;
  }

  const menuEntries = (items) => (Array.isArray(items) ? items : [items]).map(menuEntry);

  async function newMenu(kind, options) {
    const handler = new Channel();
    let converted = options;
    if (options !== null && typeof options === 'object') {
      converted = menuOptions(options);
      if (typeof converted.action === 'function') {
        handler.onmessage = converted.action;
        delete converted.action;
      }
    }
    return invoke('plugin:menu|new', { kind, options: converted, handler });
  }

  function itemFromKind([rid, id, kind]) {
    switch (kind) {
      case 'Submenu':
        return new Submenu(rid, id);
      case 'Predefined':
        return new PredefinedMenuItem(rid, id);
      case 'Check':
        return new CheckMenuItem(rid, id);
      case 'Icon':
        return new IconMenuItem(rid, id);
      default:
        return new MenuItem(rid, id);
    }
  }

  const itemMethods = {
    text() {
      return invoke('plugin:menu|text', { rid: this.rid, kind: this.kind });
    },
    setText(text) {
      return invoke('plugin:menu|set_text', { rid: this.rid, kind: this.kind, text });
    },
    isEnabled() {
      return invoke('plugin:menu|is_enabled', { rid: this.rid, kind: this.kind });
    },
    setEnabled(enabled) {
      return invoke('plugin:menu|set_enabled', { rid: this.rid, kind: this.kind, enabled });
    },
    setAccelerator(accelerator) {
      return invoke('plugin:menu|set_accelerator', { rid: this.rid, kind: this.kind, accelerator });
    },
    isChecked() {
      return invoke('plugin:menu|is_checked', { rid: this.rid });
    },
    setChecked(checked) {
      return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
    },
    setIcon(icon) {
      return invoke('plugin:menu|set_icon', { rid: this.rid, kind: this.kind, icon: transformImage(icon) });
    },
  };
  const containerMethods = {
    append(items) {
      return invoke('plugin:menu|append', { rid: this.rid, kind: this.kind, items: menuEntries(items) });
    },
    prepend(items) {
      return invoke('plugin:menu|prepend', { rid: this.rid, kind: this.kind, items: menuEntries(items) });
    },
    insert(items, position) {
      return invoke('plugin:menu|insert',
                    { rid: this.rid, kind: this.kind, items: menuEntries(items), position });
    },
    remove(item) {
      return invoke('plugin:menu|remove', { rid: this.rid, kind: this.kind, item: [item.rid, item.kind] });
    },
    async removeAt(position) {
      const entry = await invoke('plugin:menu|remove_at', { rid: this.rid, kind: this.kind, position });
      return entry ? itemFromKind(entry) : null;
    },
    async items() {
      const entries = await invoke('plugin:menu|items', { rid: this.rid, kind: this.kind });
      return entries.map(itemFromKind);
    },
    async get(id) {
      const entry = await invoke('plugin:menu|get', { rid: this.rid, kind: this.kind, id });
      return entry ? itemFromKind(entry) : null;
    },
    popup(at, window) {
      let position = null;
      if (at instanceof Position) {
        position = at;
      } else if (at) {
        position = new Position(at);
      }
      return invoke('plugin:menu|popup', {
        rid: this.rid,
        kind: this.kind,
        window: window ? window.label : null,
        at: position,
      });
    },
  };
  const pick = (methods, names) => Object.fromEntries(names.map((name) => [name, methods[name]]));
  const plainItem = ['text', 'setText', 'isEnabled', 'setEnabled', 'setAccelerator'];

  function menuClass(kind, itemNames, extra = {}) {
    const Class = class extends MenuItemBase {
      constructor(rid, id) {
        super(rid, id, kind);
      }

      static async new(options) {
        const [rid, id] = await newMenu(kind, options);
        return new Class(rid, id);
      }
    };
    defineMethods(Class.prototype, Object.assign(pick(itemMethods, itemNames), extra));
    return Class;
  }

  const MenuItem = menuClass('MenuItem', plainItem);
  const CheckMenuItem = menuClass('Check', [...plainItem, 'isChecked', 'setChecked']);
  const IconMenuItem = menuClass('Icon', [...plainItem, 'setIcon']);
  const PredefinedMenuItem = menuClass('Predefined', ['text', 'setText']);
  const Submenu = menuClass('Submenu', ['text', 'setText', 'isEnabled', 'setEnabled', 'setIcon'],
                            Object.assign({}, containerMethods, {
                              setAsWindowsMenuForNSApp() {
                                return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
                              },
                              setAsHelpMenuForNSApp() {
                                return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
                              },
                            }));
  const menuFromPair = (pair) => (pair ? new Menu(pair[0], pair[1]) : null);
  const Menu = menuClass('Menu', [], Object.assign({}, containerMethods, {
    async setAsAppMenu() {
      return menuFromPair(await invoke('plugin:menu|set_as_app_menu', { rid: this.rid }));
    },
    async setAsWindowMenu(window) {
      return menuFromPair(await invoke('plugin:menu|set_as_window_menu',
                                       { rid: this.rid, window: window ? window.label : null }));
    },
  }));
  Object.defineProperty(Menu, 'default', {
    value: async function () {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id);
    },
    writable: true,
    configurable: true,
  });
  for (const [name, Class] of Object.entries({ MenuItem, CheckMenuItem, IconMenuItem,
                                                PredefinedMenuItem, Submenu, Menu })) {
    Object.defineProperty(Class, 'name', { value: name });
  }

  const menu = namespace({ CheckMenuItem, IconMenuItem, Menu, MenuItem, NativeIcon,
                           PredefinedMenuItem, Submenu, itemFromKind });

  // ---------------------------------------------------------------------------------
  // tray

  function trayClickEvent(event) {
    if (event.position) {
      event.position = new PhysicalPosition(event.position);
    }
    if (event.rect) {
      event.rect.position = new PhysicalPosition(event.rect.position);
      event.rect.size = new PhysicalSize(event.rect.size);
    }
    return event;
  }

  class TrayIcon extends Resource {
    #id;

    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }

    get id() {
      return this.#id;
    }

    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid === null || rid === undefined ? null : new TrayIcon(rid, id);
    }

    static removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }

    static async new(options) {
      const converted = Object.assign({}, options);
      if (converted.menu) {
        converted.menu = [converted.menu.rid, converted.menu.kind];
      }
      if (converted.icon) {
        converted.icon = transformImage(converted.icon);
      }
      const handler = new Channel();
      if (typeof converted.action === 'function') {
        const action = converted.action;
        handler.onmessage = (event) => action(trayClickEvent(event));
        delete converted.action;
      }
      const [rid, id] = await invoke('plugin:tray|new', { options: converted, handler });
      return new TrayIcon(rid, id);
    }

    setIcon(icon) {
      return invoke('plugin:tray|set_icon', { rid: this.rid, icon: transformImage(icon) });
    }

    setNativeIcon(icon) {
      return invoke('plugin:tray|set_native_icon', { rid: this.rid, icon });
    }

    setMenu(menu) {
      return invoke('plugin:tray|set_menu',
                    { rid: this.rid, menu: menu ? [menu.rid, menu.kind] : menu });
    }

    setTooltip(tooltip) {
      return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip });
    }

    setTitle(title) {
      return invoke('plugin:tray|set_title', { rid: this.rid, title });
    }

    setVisible(visible) {
      return invoke('plugin:tray|set_visible', { rid: this.rid, visible });
    }

    setTempDirPath(path) {
      return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path });
    }

    setIconTemplated(icon) {
      return invoke('plugin:tray|set_icon_templated', { rid: this.rid, icon: transformImage(icon) });
    }

    setIconAsTemplate(asTemplate) {
      return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate });
    }

    setIconWithAsTemplate(icon, asTemplate) {
      return invoke('plugin:tray|set_icon_with_as_template',
                    { rid: this.rid, icon: transformImage(icon), asTemplate });
    }

    setMenuOnLeftClick(onLeft) {
      return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
    }

    setShowMenuOnLeftClick(onLeft) {
      return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
    }

    setShowMenuOnRightClick(onRight) {
      return invoke('plugin:tray|set_show_menu_on_right_click', { rid: this.rid, onRight });
    }

    showMenu() {
      return invoke('plugin:tray|show_menu', { rid: this.rid });
    }
  }

  const tray = namespace({ TrayIcon });

  window.__SHELL__ = {
    app,
    core,
    dpi,
    event,
    image,
    menu,
    mocks,
    path,
    tray,
    webview,
    viewWindow,
    window: window_,
  };
})();
