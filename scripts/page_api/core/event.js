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

