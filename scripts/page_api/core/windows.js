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

