// The page API against a table of what each function must send: one row per function of
// `__SHELL__`, with the command keys and argument objects written out by hand. The page
// runs with `mocks.mockIPC` in place of the bridge, so nothing reaches a shell; a
// function that has no row is a failure of its own.
//
// Runs in a page where the five page API scripts ran (the real web view, or Node with a
// stand-in `window`): `runPageApiTable(env)` resolves to
//   {rows: number of rows run, failures: [{row, problem}], uncovered: [function paths],
//    commands: [every command key the rows sent]}.
// `env.uncaughtErrors()` gives the messages of errors that reached the top level.
'use strict';

// eslint-disable-next-line no-unused-vars
async function runPageApiTable(env) {
  const S = window.__SHELL__;
  const CHANNEL = '<channel>';
  const NUMBER = '<number>';

  // ----------------------------------------------------------------------------------
  // The wire form: what the bridge's message processing makes of an argument object.

  function wire(value) {
    if (value === undefined) {
      return undefined;
    }
    const text = JSON.stringify(value, (_key, v) => {
      if (v instanceof Map) {
        return Object.fromEntries(v.entries());
      }
      if (v instanceof Uint8Array) {
        return Array.from(v);
      }
      if (v instanceof ArrayBuffer) {
        return Array.from(new Uint8Array(v));
      }
      if (v !== null && typeof v === 'object' && typeof v.__SHELL_TO_IPC_KEY__ === 'function') {
        return v.__SHELL_TO_IPC_KEY__();
      }
      return v;
    });
    return text === undefined ? undefined : JSON.parse(text);
  }

  // Deep equality where CHANNEL matches a channel reference and NUMBER any number.
  function matches(expected, actual) {
    if (expected === CHANNEL) {
      return typeof actual === 'string' && /^__CHANNEL__:\d+$/.test(actual);
    }
    if (expected === NUMBER) {
      return typeof actual === 'number';
    }
    if (Array.isArray(expected)) {
      return Array.isArray(actual) && actual.length === expected.length &&
        expected.every((e, i) => matches(e, actual[i]));
    }
    if (expected !== null && typeof expected === 'object') {
      if (actual === null || typeof actual !== 'object' || Array.isArray(actual)) {
        return false;
      }
      const keys = Object.keys(expected);
      return keys.length === Object.keys(actual).length &&
        keys.every((k) => Object.prototype.hasOwnProperty.call(actual, k) &&
                          matches(expected[k], actual[k]));
    }
    return Object.is(expected, actual) || (expected === 0 && actual === 0);
  }

  const show = (value) => JSON.stringify(value === undefined ? '<undefined>' : value);

  // ----------------------------------------------------------------------------------
  // The mocked bridge: every call is recorded; a row's `reply` answers it.

  let calls = [];
  let reply = null;
  const commands = new Set();
  const recorder = (cmd, args) => {
    calls.push([cmd, wire(args)]);
    commands.add(cmd);
    const answer = typeof reply === 'function' ? reply(cmd, args) : reply;
    return answer;
  };
  function mockAll() {
    S.mocks.mockIPC(recorder);
    S.mocks.mockWindows('main');
    window.__SHELL_INTERNALS__.plugins = { path: { sep: '/', delimiter: ':' } };
  }
  const internals = () => window.__SHELL_INTERNALS__;
  // Runs a page callback as the shell would.
  const deliver = (id, data) => internals().runCallback(id, data);
  const callbackExists = (id) => internals().callbacks.has(id);
  // The handler id of the n-th recorded call (listen, new, ...).
  const handlerOf = (n) => calls[n][1].handler;
  const channelIdOf = (n) => Number(String(handlerOf(n)).split(':')[1]);
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
  const failWith = (message) => () => {
    throw message;
  };

  const win = () => S.window.getCurrentWindow();
  const Image = S.image.Image;
  const { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position } = S.dpi;
  const monitor = {
    name: 'HDMI-1', scaleFactor: 2, position: { x: 1, y: 2 }, size: { width: 3, height: 4 },
    workArea: { position: { x: 5, y: 6 }, size: { width: 7, height: 8 } },
  };
  const monitorResult = monitor;  // the same numbers, now as typed objects

  // ----------------------------------------------------------------------------------
  // The rows. Each: name (a function path, or a path, ":" and what the row adds), call
  // (runs the function and gives a result), sends ([command key, argument object] in
  // order), and optionally reply (the mocked answer), result (the wire form of the
  // result), check (a further test; true or a text that says what is wrong) and also
  // (more function paths that the row covers).
  const rows = [];
  const row = (name, call, sends, extra = {}) => rows.push(Object.assign({ name, call, sends }, extra));

  // core
  row('core.invoke', () => S.core.invoke('plugin:x|y'), [['plugin:x|y', {}]]);
  row('core.invoke: arguments and options pass', () => S.core.invoke('plugin:x|y', { a: 1 }, { headers: {} }),
      [['plugin:x|y', { a: 1 }]]);
  row('core.transformCallback', () => {
    const id = S.core.transformCallback(() => 1);
    return { number: typeof id === 'number', registered: callbackExists(id) };
  }, [], { result: { number: true, registered: true } });
  row('core.convertFileSrc', () => {
    S.mocks.mockConvertFileSrc('linux');
    return [S.core.convertFileSrc('/a b/c.png'), S.core.convertFileSrc('/x', 'pic')];
  }, [], { result: ['asset://localhost/%2Fa%20b%2Fc.png', 'pic://localhost/%2Fx'] });
  row('core.isShell', () => {
    const before = window.isShell;
    const page = S.core.isShell();
    return { page, matchesTheFlag: page === !!before };
  }, [], { check: (r) => r.matchesTheFlag === true && typeof r.page === 'boolean' });
  row('core.addPluginListener', () => S.core.addPluginListener('p', 'e', () => {}),
      [['plugin:p|register_listener', { event: 'e', handler: CHANNEL }]],
      { check: (r) => (r instanceof S.core.PluginListener && r.plugin === 'p' && r.event === 'e' &&
                       r.channelId === channelIdOf(0)) || 'not a PluginListener for the channel' });
  row('core.addPluginListener: the second key after the first fails', () =>
    S.core.addPluginListener('p', 'e', () => {}),
  [['plugin:p|register_listener', { event: 'e', handler: CHANNEL }],
   ['plugin:p|registerListener', { event: 'e', handler: CHANNEL }]],
  { reply: (cmd) => { if (cmd.endsWith('register_listener')) throw 'nope'; return null; },
    check: () => handlerOf(0) === handlerOf(1) || 'another channel the second time' });
  row('core.addPluginListener: a second failure rejects', () =>
    S.core.addPluginListener('p', 'e', () => {}).then(() => 'resolved', (e) => ({ rejected: e })),
  [['plugin:p|register_listener', { event: 'e', handler: CHANNEL }],
   ['plugin:p|registerListener', { event: 'e', handler: CHANNEL }]],
  { reply: (cmd) => { throw 'refused ' + cmd; }, result: { rejected: 'refused plugin:p|registerListener' } });
  row('core.addPluginListener: the channel delivers to the callback', async () => {
    const got = [];
    await S.core.addPluginListener('p', 'e', (m) => got.push(m));
    deliver(channelIdOf(0), { index: 0, message: { a: 1 } });
    return got;
  }, [['plugin:p|register_listener', { event: 'e', handler: CHANNEL }]], { result: [{ a: 1 }] });
  row('core.PluginListener', () => new S.core.PluginListener('p', 'e', 5), [],
      { check: (r) => (r.plugin === 'p' && r.event === 'e' && r.channelId === 5) || 'members' });
  row('core.PluginListener#unregister', () => new S.core.PluginListener('p', 'e', 5).unregister(),
      [['plugin:p|remove_listener', { event: 'e', channelId: 5 }]]);
  row('core.checkPermissions', () => S.core.checkPermissions('notification'),
      [['plugin:notification|check_permissions', {}]]);
  row('core.requestPermissions', () => S.core.requestPermissions('notification'),
      [['plugin:notification|request_permissions', {}]]);
  row('core.Resource', () => new S.core.Resource(9).rid, [], { result: 9 });
  row('core.Resource#close', () => new S.core.Resource(9).close(), [['plugin:resources|close', { rid: 9 }]]);
  if (typeof Symbol.asyncDispose === 'symbol') {
    row('core.Resource: disposing closes', () => new S.core.Resource(4)[Symbol.asyncDispose](),
        [['plugin:resources|close', { rid: 4 }]]);
  }
  row('core.SERIALIZE_TO_IPC_FN', () => S.core.SERIALIZE_TO_IPC_FN, [], { result: '__SHELL_TO_IPC_KEY__' });
  row('core.Channel', () => {
    const channel = new S.core.Channel();
    return { id: typeof channel.id, registered: callbackExists(channel.id),
             silent: channel.onmessage('x') === undefined };
  }, [], { result: { id: 'number', registered: true, silent: true } });
  row('core.Channel#toJSON', () => {
    const channel = new S.core.Channel();
    return [channel.toJSON() === '__CHANNEL__:' + channel.id,
      channel.__SHELL_TO_IPC_KEY__() === '__CHANNEL__:' + channel.id, JSON.stringify({ channel })];
  }, [], { also: ['core.Channel#__SHELL_TO_IPC_KEY__'], check: (r) => (r[0] && r[1] && /^\{"channel":"__CHANNEL__:\d+"\}$/.test(r[2])) || 'forms' });
  row('core.Channel: 1, 0, 2 in order; the early end at 3 closes after 2', () => {
    const got = [];
    const channel = new S.core.Channel();
    channel.onmessage = (m) => got.push(m);
    deliver(channel.id, { index: 1, message: 'one' });
    const afterOne = got.slice();
    deliver(channel.id, { index: 0, message: 'zero' });
    deliver(channel.id, { end: true, index: 3 });
    const openBeforeTwo = callbackExists(channel.id);
    deliver(channel.id, { index: 2, message: 'two' });
    return { afterOne, got, openBeforeTwo, openAfterTwo: callbackExists(channel.id) };
  }, [], { result: { afterOne: [], got: ['zero', 'one', 'two'], openBeforeTwo: true, openAfterTwo: false } });
  row('core.Channel: an end marker at the next index closes at once', () => {
    const channel = new S.core.Channel(() => {});
    deliver(channel.id, { index: 0, message: 'a' });
    deliver(channel.id, { end: true, index: 1 });
    return callbackExists(channel.id);
  }, [], { result: false });
  row('core.Channel: a throwing handler does not stop later messages', async () => {
    const got = [];
    const channel = new S.core.Channel((m) => {
      got.push(m);
      if (m === 0) {
        throw new Error('handler failed on 0');
      }
    });
    const before = env.uncaughtErrors().length;
    deliver(channel.id, { index: 1, message: 1 });
    deliver(channel.id, { index: 0, message: 0 });
    deliver(channel.id, { index: 2, message: 2 });
    const synchronous = got.slice();
    await tick();
    await tick();
    // The page may see only "Script error." for a script of another origin: count them.
    return { synchronous, rethrown: env.uncaughtErrors().length - before };
  }, [], { result: { synchronous: [0, 1, 2], rethrown: 1 } });

  // app
  row('app.BundleType', () => S.app.BundleType, [], {
    result: { Nsis: 'nsis', Msi: 'msi', Deb: 'deb', Rpm: 'rpm', AppImage: 'appimage', Pacman: 'pacman', App: 'app' },
  });
  row('app.defaultWindowIcon', () => S.app.defaultWindowIcon(), [['plugin:app|default_window_icon', {}]],
      { reply: 5, check: (r) => (r instanceof Image && r.rid === 5) || 'not an Image of rid 5' });
  row('app.defaultWindowIcon: none', () => S.app.defaultWindowIcon(), [['plugin:app|default_window_icon', {}]],
      { reply: null, result: null });
  row('app.exit', () => S.app.exit(), [['plugin:app|exit', { code: 0 }]]);
  row('app.exit: a code', () => S.app.exit(3), [['plugin:app|exit', { code: 3 }]]);
  for (const [fn, command] of [
    ['fetchDataStoreIdentifiers', 'plugin:app|fetch_data_store_identifiers'],
    ['fetchProfileIdentifiers', 'plugin:app|fetch_profile_identifiers'],
    ['getBundleType', 'plugin:app|bundle_type'],
    ['getIdentifier', 'plugin:app|identifier'],
    ['getName', 'plugin:app|name'],
    ['getShellVersion', 'plugin:app|shell_version'],
    ['getVersion', 'plugin:app|version'],
    ['hide', 'plugin:app|app_hide'],
    ['show', 'plugin:app|app_show'],
    ['supportsMultipleWindows', 'plugin:app|supports_multiple_windows'],
  ]) {
    row('app.' + fn, () => S.app[fn](), [[command, {}]], { reply: 'answer', result: 'answer' });
  }
  row('app.onBackButtonPress', () => S.app.onBackButtonPress(() => {}),
      [['plugin:app|register_listener', { event: 'back-button', handler: CHANNEL }]]);
  row('app.removeDataStore', () => S.app.removeDataStore('u-1'), [['plugin:app|remove_data_store', { uuid: 'u-1' }]]);
  row('app.removeProfile', () => S.app.removeProfile('p-1'),
      [['plugin:app|remove_profile', { profileIdentifier: 'p-1' }]]);
  row('app.setDockVisibility', () => S.app.setDockVisibility(false),
      [['plugin:app|set_dock_visibility', { visible: false }]]);
  row('app.setTheme', () => S.app.setTheme('dark'), [['plugin:app|set_app_theme', { theme: 'dark' }]]);

  // dpi
  const typed = (Class, type, members) => (r) =>
    (r instanceof Class && r.type === type && matches(members, wire(r))) || 'got ' + show(r);
  row('dpi.LogicalSize', () => [new LogicalSize(2, 3), new LogicalSize({ width: 4, height: 5 }),
    new LogicalSize({ Logical: { width: 6, height: 7 } })].map((s) => [s.type, s.width, s.height]), [],
  { result: [['Logical', 2, 3], ['Logical', 4, 5], ['Logical', 6, 7]] });
  row('dpi.LogicalSize#toJSON', () => [new LogicalSize(2, 3).toJSON(), new LogicalSize(2, 3).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.LogicalSize#__SHELL_TO_IPC_KEY__'], result: [{ width: 2, height: 3 }, { width: 2, height: 3 }] });
  row('dpi.LogicalSize#toPhysical', () => new LogicalSize(2, 3).toPhysical(2), [],
      { check: typed(PhysicalSize, 'Physical', { width: 4, height: 6 }) });
  row('dpi.LogicalSize#round', () => new LogicalSize(2.5, -2.5).round(), [],
      { check: typed(LogicalSize, 'Logical', { width: 3, height: -3 }) });
  row('dpi.PhysicalSize', () => [new PhysicalSize(2, 3), new PhysicalSize({ width: 4, height: 5 }),
    new PhysicalSize({ Physical: { width: 6, height: 7 } })].map((s) => [s.type, s.width, s.height]), [],
  { result: [['Physical', 2, 3], ['Physical', 4, 5], ['Physical', 6, 7]] });
  row('dpi.PhysicalSize#toJSON', () => [new PhysicalSize(2, 3).toJSON(), new PhysicalSize(2, 3).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.PhysicalSize#__SHELL_TO_IPC_KEY__'], result: [{ width: 2, height: 3 }, { width: 2, height: 3 }] });
  row('dpi.PhysicalSize#toLogical', () => new PhysicalSize(4, 6).toLogical(2), [],
      { check: typed(LogicalSize, 'Logical', { width: 2, height: 3 }) });
  row('dpi.PhysicalSize#round', () => new PhysicalSize(2.5, -2.5).round(), [],
      { check: typed(PhysicalSize, 'Physical', { width: 3, height: -3 }) });
  row('dpi.LogicalPosition', () => [new LogicalPosition(2, 3), new LogicalPosition({ x: 4, y: 5 }),
    new LogicalPosition({ Logical: { x: 6, y: 7 } })].map((p) => [p.type, p.x, p.y]), [],
  { result: [['Logical', 2, 3], ['Logical', 4, 5], ['Logical', 6, 7]] });
  row('dpi.LogicalPosition#toJSON', () => [new LogicalPosition(2, 3).toJSON(), new LogicalPosition(2, 3).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.LogicalPosition#__SHELL_TO_IPC_KEY__'], result: [{ x: 2, y: 3 }, { x: 2, y: 3 }] });
  row('dpi.LogicalPosition#toPhysical', () => new LogicalPosition(2, -3).toPhysical(1.5), [],
      { check: typed(PhysicalPosition, 'Physical', { x: 3, y: -4.5 }) });
  row('dpi.LogicalPosition#round', () => new LogicalPosition(2.5, -2.5).round(), [],
      { check: typed(LogicalPosition, 'Logical', { x: 3, y: -3 }) });
  row('dpi.PhysicalPosition', () => [new PhysicalPosition(2, 3), new PhysicalPosition({ x: 4, y: 5 }),
    new PhysicalPosition({ Physical: { x: 6, y: 7 } })].map((p) => [p.type, p.x, p.y]), [],
  { result: [['Physical', 2, 3], ['Physical', 4, 5], ['Physical', 6, 7]] });
  row('dpi.PhysicalPosition#toJSON', () => [new PhysicalPosition(2, 3).toJSON(), new PhysicalPosition(2, 3).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.PhysicalPosition#__SHELL_TO_IPC_KEY__'], result: [{ x: 2, y: 3 }, { x: 2, y: 3 }] });
  row('dpi.PhysicalPosition#toLogical', () => new PhysicalPosition(3, -5).toLogical(2), [],
      { check: typed(LogicalPosition, 'Logical', { x: 1.5, y: -2.5 }) });
  row('dpi.PhysicalPosition#round', () => [new PhysicalPosition(2.5, -2.5).round(), new PhysicalPosition(2.4, -2.6).round()], [],
      { check: (r) => (r[0] instanceof PhysicalPosition && matches([{ x: 3, y: -3 }, { x: 2, y: -3 }], wire(r))) || show(wire(r)) });
  row('dpi.Size', () => [new Size(new LogicalSize(1, 2)), new Size(new PhysicalSize(3, 4))], [],
      { result: [{ Logical: { width: 1, height: 2 } }, { Physical: { width: 3, height: 4 } }] });
  row('dpi.Size#toJSON', () => [new Size(new LogicalSize(1, 2)).toJSON(), new Size(new PhysicalSize(3, 4)).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.Size#__SHELL_TO_IPC_KEY__'], result: [{ Logical: { width: 1, height: 2 } }, { Physical: { width: 3, height: 4 } }] });
  row('dpi.Size#toLogical', () => {
    const logical = new LogicalSize(1, 2);
    return { same: new Size(logical).toLogical(2) === logical, converted: new Size(new PhysicalSize(4, 6)).toLogical(2) };
  }, [], { result: { same: true, converted: { width: 2, height: 3 } } });
  row('dpi.Size#toPhysical', () => {
    const physical = new PhysicalSize(1, 2);
    return { same: new Size(physical).toPhysical(2) === physical, converted: new Size(new LogicalSize(1, 2)).toPhysical(2) };
  }, [], { result: { same: true, converted: { width: 2, height: 4 } } });
  row('dpi.Position', () => [new Position(new LogicalPosition(1, 2)), new Position(new PhysicalPosition(3, 4))], [],
      { result: [{ Logical: { x: 1, y: 2 } }, { Physical: { x: 3, y: 4 } }] });
  row('dpi.Position#toJSON', () => [new Position(new LogicalPosition(1, 2)).toJSON(), new Position(new PhysicalPosition(3, 4)).__SHELL_TO_IPC_KEY__()], [],
      { also: ['dpi.Position#__SHELL_TO_IPC_KEY__'], result: [{ Logical: { x: 1, y: 2 } }, { Physical: { x: 3, y: 4 } }] });
  row('dpi.Position#toLogical', () => {
    const logical = new LogicalPosition(1, 2);
    return { same: new Position(logical).toLogical(2) === logical, converted: new Position(new PhysicalPosition(4, 6)).toLogical(2) };
  }, [], { result: { same: true, converted: { x: 2, y: 3 } } });
  row('dpi.Position#toPhysical', () => {
    const physical = new PhysicalPosition(1, 2);
    return { same: new Position(physical).toPhysical(2) === physical, converted: new Position(new LogicalPosition(1, 2)).toPhysical(2) };
  }, [], { result: { same: true, converted: { x: 2, y: 4 } } });

  // event
  row('event.ShellEvent', () => S.event.ShellEvent, [], {
    result: {
      WINDOW_RESIZED: 'shell://resize', WINDOW_MOVED: 'shell://move', WINDOW_CLOSE_REQUESTED: 'shell://close-requested',
      WINDOW_DESTROYED: 'shell://destroyed', WINDOW_FOCUS: 'shell://focus', WINDOW_BLUR: 'shell://blur',
      WINDOW_SCALE_FACTOR_CHANGED: 'shell://scale-change', WINDOW_THEME_CHANGED: 'shell://theme-changed',
      WINDOW_CREATED: 'shell://window-created', WINDOW_SUSPENDED: 'shell://suspended', WINDOW_RESUMED: 'shell://resumed',
      WEBVIEW_CREATED: 'shell://webview-created', DRAG_ENTER: 'shell://drag-enter', DRAG_OVER: 'shell://drag-over',
      DRAG_DROP: 'shell://drag-drop', DRAG_LEAVE: 'shell://drag-leave',
    },
  });
  row('event.listen', async () => {
    const got = [];
    const unlisten = await S.event.listen('e', (event) => got.push(event));
    deliver(handlerOf(0), { event: 'e', payload: 1, id: 42 });
    await unlisten();
    return got;
  }, [['plugin:event|listen', { event: 'e', target: { kind: 'Any' }, handler: NUMBER }],
    ['plugin:event|unlisten', { event: 'e', eventId: 42 }]],
  { reply: (cmd) => (cmd === 'plugin:event|listen' ? 42 : null),
    result: [{ event: 'e', payload: 1, id: 42 }] });
  row('event.listen: a text target is a label', () => S.event.listen('e', () => {}, { target: 'main' }),
      [['plugin:event|listen', { event: 'e', target: { kind: 'AnyLabel', label: 'main' }, handler: NUMBER }]]);
  row('event.listen: an object target as it is', () => S.event.listen('e', () => {}, { target: { kind: 'Window', label: 'x' } }),
      [['plugin:event|listen', { event: 'e', target: { kind: 'Window', label: 'x' }, handler: NUMBER }]]);
  row('event.once', async () => {
    const got = [];
    await S.event.once('e', (event) => got.push(event.payload));
    deliver(handlerOf(0), { event: 'e', payload: 'first', id: 7 });
    return got;
  }, [['plugin:event|listen', { event: 'e', target: { kind: 'Any' }, handler: NUMBER }],
    ['plugin:event|unlisten', { event: 'e', eventId: 7 }]], { reply: 7, result: ['first'] });
  row('event.emit', () => S.event.emit('e', { a: 1 }), [['plugin:event|emit', { event: 'e', payload: { a: 1 } }]]);
  row('event.emitTo', () => S.event.emitTo('main', 'e', 2),
      [['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'e', payload: 2 }]]);
  row('event.emitTo: an object target', () => S.event.emitTo({ kind: 'Webview', label: 'w' }, 'e'),
      [['plugin:event|emit_to', { target: { kind: 'Webview', label: 'w' }, event: 'e' }]]);

  // image
  row('image.Image', () => new Image(4).rid, [], { result: 4 });
  row('image.Image.new', () => Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1),
      [['plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }]],
      { reply: 8, check: (r) => (r instanceof Image && r.rid === 8) || 'not Image 8' });
  row('image.Image.fromBytes', () => Image.fromBytes([1, 2]), [['plugin:image|from_bytes', { bytes: [1, 2] }]],
      { reply: 8, check: (r) => (r instanceof Image && r.rid === 8) || 'not Image 8' });
  row('image.Image.fromPath', () => Image.fromPath('/i.png'), [['plugin:image|from_path', { path: '/i.png' }]],
      { reply: 8, check: (r) => (r instanceof Image && r.rid === 8) || 'not Image 8' });
  row('image.Image#rgba', () => new Image(3).rgba(), [['plugin:image|rgba', { rid: 3 }]],
      { reply: [9, 8, 7], check: (r) => (r instanceof Uint8Array && r.join() === '9,8,7') || 'not bytes' });
  row('image.Image#size', () => new Image(3).size(), [['plugin:image|size', { rid: 3 }]],
      { reply: { width: 1, height: 2 }, result: { width: 1, height: 2 } });
  row('image.transformImage', () => [S.image.transformImage(null), S.image.transformImage(undefined),
    S.image.transformImage('/a.png'), S.image.transformImage(new Image(6)), S.image.transformImage([1, 2])], [],
  { result: [null, null, '/a.png', 6, [1, 2]] });

  // mocks
  row('mocks.mockIPC', async () => {
    const seen = [];
    S.mocks.mockIPC((cmd) => seen.push(cmd), { shouldMockEvents: true });
    const got = [];
    const unlisten = await S.event.listen('e', (event) => got.push(event));
    await S.event.emit('e', 5);
    await unlisten();
    await S.event.emit('e', 6);
    await S.core.invoke('plugin:app|name');
    return { seen, got: got.map((e) => [e.event, e.payload, typeof e.id]) };
  }, [], { result: { seen: ['plugin:app|name'], got: [['e', 5, 'number']] } });
  row('mocks.mockWindows', () => {
    S.mocks.mockWindows('w1', 'w2');
    const webview = S.webview.getCurrentWebview();
    return [S.window.getCurrentWindow().label, webview.label, webview.window.label];
  }, [], { result: ['w1', 'w1', 'w1'] });
  row('mocks.mockConvertFileSrc', () => {
    S.mocks.mockConvertFileSrc('windows');
    const windows = S.core.convertFileSrc('C:\\a b.png');
    S.mocks.mockConvertFileSrc('linux');
    return [windows, S.core.convertFileSrc('/a b.png', 'stream')];
  }, [], { result: ['http://asset.localhost/C%3A%5Ca%20b.png', 'stream://localhost/%2Fa%20b.png'] });
  row('mocks.clearMocks', () => {
    S.mocks.clearMocks();
    const left = ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks',
      'convertFileSrc', 'metadata'].filter((name) => name in internals());
    return { left, listener: 'unregisterListener' in window.__SHELL_EVENT_PLUGIN_INTERNALS__ };
  }, [], { result: { left: [], listener: false } });

  // path
  for (const [fn, directory] of [
    ['audioDir', 1], ['cacheDir', 2], ['configDir', 3], ['dataDir', 4], ['localDataDir', 5],
    ['documentDir', 6], ['downloadDir', 7], ['pictureDir', 8], ['publicDir', 9], ['videoDir', 10],
    ['resourceDir', 11], ['tempDir', 12], ['appConfigDir', 13], ['appDataDir', 14],
    ['appLocalDataDir', 15], ['appCacheDir', 16], ['appLogDir', 17], ['desktopDir', 18],
    ['executableDir', 19], ['fontDir', 20], ['homeDir', 21], ['runtimeDir', 22], ['templateDir', 23],
  ]) {
    row('path.' + fn, () => S.path[fn](), [['plugin:path|resolve_directory', { directory }]],
        { reply: '/d', result: '/d' });
  }
  row('path.BaseDirectory', () => Object.keys(S.path.BaseDirectory).length + ':' + S.path.BaseDirectory.Template +
      ':' + S.path.BaseDirectory.Resource, [], { result: '23:23:11' });
  row('path.resolveResource', () => S.path.resolveResource('a/b'),
      [['plugin:path|resolve_directory', { directory: 11, path: 'a/b' }]]);
  row('path.basename', () => S.path.basename('/a/b.txt', '.txt'), [['plugin:path|basename', { path: '/a/b.txt', ext: '.txt' }]]);
  row('path.dirname', () => S.path.dirname('/a/b'), [['plugin:path|dirname', { path: '/a/b' }]]);
  row('path.extname', () => S.path.extname('/a/b.c'), [['plugin:path|extname', { path: '/a/b.c' }]]);
  row('path.isAbsolute', () => S.path.isAbsolute('a'), [['plugin:path|is_absolute', { path: 'a' }]]);
  row('path.normalize', () => S.path.normalize('/a/../b'), [['plugin:path|normalize', { path: '/a/../b' }]]);
  row('path.join', () => S.path.join('a', 'b', 'c'), [['plugin:path|join', { paths: ['a', 'b', 'c'] }]]);
  row('path.resolve', () => S.path.resolve('a', '/b'), [['plugin:path|resolve', { paths: ['a', '/b'] }]]);
  row('path.resolveExternalBin', () => S.path.resolveExternalBin('tool'), [['plugin:path|resolve_external_bin', { name: 'tool' }]]);
  row('path.sep', () => S.path.sep(), [], { result: '/' });
  row('path.delimiter', () => S.path.delimiter(), [], { result: ':' });

  // autostart
  row('autostart.enable', () => S.autostart.enable(), [['plugin:autostart|enable', {}]]);
  row('autostart.disable', () => S.autostart.disable(), [['plugin:autostart|disable', {}]]);
  row('autostart.isEnabled', () => S.autostart.isEnabled(), [['plugin:autostart|is_enabled', {}]],
      { reply: true, result: true });

  // deepLink
  row('deepLink.getCurrent', () => S.deepLink.getCurrent(), [['plugin:deep-link|get_current', {}]],
      { reply: ['pelorin://x'], result: ['pelorin://x'] });
  row('deepLink.isRegistered', () => S.deepLink.isRegistered('pelorin'), [['plugin:deep-link|is_registered', { protocol: 'pelorin' }]]);
  row('deepLink.register', () => S.deepLink.register('pelorin'), [['plugin:deep-link|register', { protocol: 'pelorin' }]]);
  row('deepLink.unregister', () => S.deepLink.unregister('pelorin'), [['plugin:deep-link|unregister', { protocol: 'pelorin' }]]);
  row('deepLink.onOpenUrl', async () => {
    const got = [];
    const unlisten = await S.deepLink.onOpenUrl((urls) => got.push(urls));
    deliver(handlerOf(0), { event: 'deep-link://new-url', payload: ['pelorin://a'], id: 3 });
    return { got, unlisten: typeof unlisten };
  }, [['plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler: NUMBER }]],
  { reply: 3, result: { got: [['pelorin://a']], unlisten: 'function' } });

  // notification: the page's Notification is played by a recorder here.
  const notifications = [];
  let permission = 'default';
  function PageNotification(title, options) {
    notifications.push([title, options === undefined ? '<none>' : options]);
  }
  PageNotification.requestPermission = async () => 'granted';
  Object.defineProperty(PageNotification, 'permission', { get: () => permission });
  const withPageNotification = (body) => async () => {
    const saved = Object.getOwnPropertyDescriptor(window, 'Notification');
    Object.defineProperty(window, 'Notification', { value: PageNotification, writable: true, configurable: true });
    notifications.length = 0;
    try {
      return await body();
    } finally {
      if (saved) {
        Object.defineProperty(window, 'Notification', saved);
      } else {
        delete window.Notification;
      }
    }
  };
  row('notification.sendNotification', withPageNotification(() => {
    const results = [S.notification.sendNotification('Hi'),
      S.notification.sendNotification({ title: 'T', body: 'B' })];
    return { results, notifications: notifications.slice() };
  }), [], { result: { results: [null, null], notifications: [['Hi', '<none>'], ['T', { title: 'T', body: 'B' }]] } });
  row('notification.requestPermission', withPageNotification(() => S.notification.requestPermission()), [],
      { result: 'granted' });
  row('notification.isPermissionGranted', withPageNotification(async () => {
    permission = 'granted';
    const granted = await S.notification.isPermissionGranted();
    permission = 'denied';
    const denied = await S.notification.isPermissionGranted();
    permission = 'default';
    const asked = await S.notification.isPermissionGranted();
    return [granted, denied, asked];
  }), [['plugin:notification|is_permission_granted', {}]], { reply: true, result: [true, false, true] });
  row('notification.registerActionTypes', () => S.notification.registerActionTypes([{ id: 't', actions: [] }]),
      [['plugin:notification|register_action_types', { types: [{ id: 't', actions: [] }] }]]);
  row('notification.pending', () => S.notification.pending(), [['plugin:notification|get_pending', {}]]);
  row('notification.active', () => S.notification.active(), [['plugin:notification|get_active', {}]]);
  row('notification.channels', () => S.notification.channels(), [['plugin:notification|list_channels', {}]]);
  row('notification.cancel', () => S.notification.cancel([1, 2]), [['plugin:notification|cancel', { notifications: [1, 2] }]]);
  row('notification.cancelAll', () => S.notification.cancelAll(), [['plugin:notification|cancel', {}]]);
  row('notification.removeActive', () => S.notification.removeActive([{ id: 1 }]),
      [['plugin:notification|remove_active', { notifications: [{ id: 1 }] }]]);
  row('notification.removeAllActive', () => S.notification.removeAllActive(), [['plugin:notification|remove_active', {}]]);
  row('notification.createChannel', () => S.notification.createChannel({ id: 'c', name: 'News', importance: 4 }),
      [['plugin:notification|create_channel', { id: 'c', name: 'News', importance: 4 }]]);
  row('notification.removeChannel', () => S.notification.removeChannel('c'), [['plugin:notification|delete_channel', { id: 'c' }]]);
  row('notification.onAction', () => S.notification.onAction(() => {}),
      [['plugin:notification|register_listener', { event: 'actionPerformed', handler: CHANNEL }]]);
  row('notification.onNotificationReceived', () => S.notification.onNotificationReceived(() => {}),
      [['plugin:notification|register_listener', { event: 'notification', handler: CHANNEL }]]);
  row('notification.Schedule', () => new S.notification.Schedule({ date: 'd' }, undefined, undefined), [],
      { result: { at: { date: 'd' } } });
  row('notification.Schedule.at', () => {
    const schedule = S.notification.Schedule.at('2026-12-13T10:00:00Z');
    return [schedule, 'interval' in schedule && schedule.interval === undefined && schedule.every === undefined,
      S.notification.Schedule.at('d', true, true)];
  }, [], { result: [{ at: { date: '2026-12-13T10:00:00Z', repeating: false, allowWhileIdle: false } }, true,
    { at: { date: 'd', repeating: true, allowWhileIdle: true } }] });
  row('notification.Schedule.interval', () => {
    const schedule = S.notification.Schedule.interval({ hour: 1 });
    return [schedule, 'at' in schedule && schedule.at === undefined && schedule.every === undefined];
  }, [], { result: [{ interval: { interval: { hour: 1 }, allowWhileIdle: false } }, true] });
  row('notification.Schedule.every', () => {
    const schedule = S.notification.Schedule.every(S.notification.ScheduleEvery.TwoWeeks, 2, true);
    return [schedule, 'at' in schedule && schedule.at === undefined && schedule.interval === undefined];
  }, [], { result: [{ every: { interval: 'twoWeeks', count: 2, allowWhileIdle: true } }, true] });
  row('notification enumerations', () => [S.notification.ScheduleEvery, S.notification.Importance, S.notification.Visibility], [], {
    result: [{ Year: 'year', Month: 'month', TwoWeeks: 'twoWeeks', Week: 'week', Day: 'day', Hour: 'hour', Minute: 'minute', Second: 'second' },
      { None: 0, Min: 1, Low: 2, Default: 3, High: 4 }, { Secret: -1, Private: 0, Public: 1 }],
  });

  // opener
  row('opener.openPath', () => S.opener.openPath('/f.pdf', 'evince'),
      [['plugin:opener|open_path', { path: '/f.pdf', with: 'evince' }]], { reply: 'ignored', result: undefined });
  row('opener.openUrl', () => S.opener.openUrl('https://example.org/'),
      [['plugin:opener|open_url', { url: 'https://example.org/' }]], { reply: 'ignored', result: undefined });
  row('opener.revealItemInDir', () => S.opener.revealItemInDir('/a/b'), [['plugin:opener|reveal_item_in_dir', { paths: ['/a/b'] }]]);
  row('opener.revealItemInDir: a list', () => S.opener.revealItemInDir(['/a', '/b']),
      [['plugin:opener|reveal_item_in_dir', { paths: ['/a', '/b'] }]]);

  // window
  const W = S.window.Window;
  row('window.getCurrentWindow', () => [win() instanceof W, win().label], [], { result: [true, 'main'] });
  row('window.getAllWindows', async () => (await S.window.getAllWindows()).map((w) => [w instanceof W, w.label]),
      [['plugin:window|get_all_windows', {}]], { reply: ['main', 'x'], result: [[true, 'main'], [true, 'x']] });
  const isMonitor = (m) => m.position instanceof PhysicalPosition && m.size instanceof PhysicalSize &&
    m.workArea.position instanceof PhysicalPosition && m.workArea.size instanceof PhysicalSize;
  row('window.availableMonitors', () => S.window.availableMonitors(), [['plugin:window|available_monitors', {}]],
      { reply: [monitor], result: [monitorResult], check: (r) => isMonitor(r[0]) || 'not typed' });
  row('window.currentMonitor', () => S.window.currentMonitor(), [['plugin:window|current_monitor', {}]],
      { reply: monitor, result: monitorResult, check: (r) => isMonitor(r) || 'not typed' });
  row('window.currentMonitor: none', () => S.window.currentMonitor(), [['plugin:window|current_monitor', {}]],
      { reply: null, result: null });
  row('window.primaryMonitor', () => S.window.primaryMonitor(), [['plugin:window|primary_monitor', {}]],
      { reply: monitor, result: monitorResult, check: (r) => isMonitor(r) || 'not typed' });
  row('window.monitorFromPoint', () => S.window.monitorFromPoint(10, 20), [['plugin:window|monitor_from_point', { x: 10, y: 20 }]],
      { reply: null, result: null });
  row('window.cursorPosition', () => S.window.cursorPosition(), [['plugin:window|cursor_position', {}]],
      { reply: { x: 1, y: 2 }, result: { x: 1, y: 2 }, check: (r) => r instanceof PhysicalPosition || 'not typed' });
  row('window.UserAttentionType and friends', () => [S.window.UserAttentionType, S.window.ProgressBarStatus, S.window.EffectState,
    Object.keys(S.window.Effect).length, S.window.Effect.FullScreenUI, S.window.Effect.HudWindow, S.window.Effect.TabbedLight], [], {
    result: [{ Critical: 1, Informational: 2 },
      { None: 'none', Normal: 'normal', Indeterminate: 'indeterminate', Paused: 'paused', Error: 'error' },
      { FollowsWindowActiveState: 'followsWindowActiveState', Active: 'active', Inactive: 'inactive' },
      27, 'fullScreenUI', 'hudWindow', 'tabbedLight'],
  });
  // Waits for the in-page creation events of a new object.
  const created = (make) => new Promise((resolve) => {
    const object = make();
    object.listen('shell://created', (e) => resolve(['created', e]));
    object.listen('shell://error', (e) => resolve(['error', e]));
  });
  row('window.Window', () => created(() => new W('w2', { parent: win(), title: 'T' })),
      [['plugin:window|create', { options: { parent: 'main', title: 'T', label: 'w2' } }]],
      { result: ['created', { event: 'shell://created', id: -1 }] });
  row('window.Window: a refused creation raises the error event', () => created(() => new W('w2', { parent: 'p' })),
      [['plugin:window|create', { options: { parent: 'p', label: 'w2' } }]],
      { reply: failWith('refused'), result: ['error', { event: 'shell://error', id: -1, payload: 'refused' }] });
  row('window.Window.getByLabel', async () => [(await W.getByLabel('x')).label, await W.getByLabel('y')],
      [['plugin:window|get_all_windows', {}], ['plugin:window|get_all_windows', {}]], { reply: ['main', 'x'], result: ['x', null] });
  row('window.Window.getCurrent', () => W.getCurrent().label, [], { result: 'main' });
  row('window.Window.getAll', async () => (await W.getAll()).map((w) => w.label), [['plugin:window|get_all_windows', {}]],
      { reply: ['a'], result: ['a'] });
  row('window.Window.getFocusedWindow', async () => (await W.getFocusedWindow()).label,
      [['plugin:window|get_all_windows', {}], ['plugin:window|is_focused', { label: 'a' }],
        ['plugin:window|is_focused', { label: 'b' }]],
      { reply: (cmd, args) => (cmd.endsWith('get_all_windows') ? ['a', 'b', 'c'] : args.label === 'b'), result: 'b' });
  row('window.Window#listen', () => win().listen('shell://resize', () => {}),
      [['plugin:event|listen', { event: 'shell://resize', target: { kind: 'Window', label: 'main' }, handler: NUMBER }]]);
  row('window.Window#listen: creation events stay in the page', async () => {
    const w = win();
    const got = [];
    const stop = await w.listen('shell://created', (e) => got.push(e));
    await w.emit('shell://created');
    await w.emitTo('other', 'shell://created', 'p');
    stop();
    stop();
    await w.emit('shell://created');
    return got;
  }, [], { result: [{ event: 'shell://created', id: -1 }, { event: 'shell://created', id: -1, payload: 'p' }] });
  row('window.Window#once', () => win().once('shell://move', () => {}),
      [['plugin:event|listen', { event: 'shell://move', target: { kind: 'Window', label: 'main' }, handler: NUMBER }]]);
  row('window.Window#once: creation events stay in the page', async () => {
    const w = win();
    const got = [];
    await w.once('shell://error', (e) => got.push(e.payload));
    await w.emit('shell://error', 'a');
    await w.emit('shell://error', 'b');
    return got;
  }, [], { result: ['a', 'b'] });
  row('window.Window#emit', () => win().emit('e', 1), [['plugin:event|emit', { event: 'e', payload: 1 }]]);
  row('window.Window#emitTo', () => win().emitTo('main', 'e', 1),
      [['plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'e', payload: 1 }]]);
  for (const [method, command] of [
    ['scaleFactor', 'scale_factor'], ['isFullscreen', 'is_fullscreen'], ['isMinimized', 'is_minimized'],
    ['isMaximized', 'is_maximized'], ['isFocused', 'is_focused'], ['isDecorated', 'is_decorated'],
    ['isResizable', 'is_resizable'], ['isMaximizable', 'is_maximizable'], ['isMinimizable', 'is_minimizable'],
    ['isClosable', 'is_closable'], ['isVisible', 'is_visible'], ['isEnabled', 'is_enabled'], ['title', 'title'],
    ['theme', 'theme'], ['isAlwaysOnTop', 'is_always_on_top'], ['activityName', 'activity_name'],
    ['sceneIdentifier', 'scene_identifier'], ['center', 'center'], ['maximize', 'maximize'],
    ['unmaximize', 'unmaximize'], ['toggleMaximize', 'toggle_maximize'], ['minimize', 'minimize'],
    ['unminimize', 'unminimize'], ['show', 'show'], ['hide', 'hide'], ['close', 'close'], ['destroy', 'destroy'],
    ['setFocus', 'set_focus'], ['startDragging', 'start_dragging'],
  ]) {
    row('window.Window#' + method, () => win()[method](), [['plugin:window|' + command, { label: 'main' }]],
        { reply: 'answer', result: 'answer' });
  }
  for (const [method, command, type] of [
    ['innerPosition', 'inner_position', PhysicalPosition], ['outerPosition', 'outer_position', PhysicalPosition],
    ['innerSize', 'inner_size', PhysicalSize], ['outerSize', 'outer_size', PhysicalSize],
  ]) {
    const answer = type === PhysicalSize ? { width: 3, height: 4 } : { x: 1, y: -2 };
    row('window.Window#' + method, () => win()[method](), [['plugin:window|' + command, { label: 'main' }]],
        { reply: answer, result: answer, check: (r) => r instanceof type || 'not typed' });
  }
  for (const [method, command, value] of [
    ['setResizable', 'set_resizable', false], ['setEnabled', 'set_enabled', true],
    ['setMaximizable', 'set_maximizable', false], ['setMinimizable', 'set_minimizable', false],
    ['setClosable', 'set_closable', true], ['setTitle', 'set_title', 'T'], ['setDecorations', 'set_decorations', false],
    ['setShadow', 'set_shadow', true], ['setEffects', 'set_effects', { effects: ['mica'] }],
    ['setAlwaysOnTop', 'set_always_on_top', true], ['setAlwaysOnBottom', 'set_always_on_bottom', true],
    ['setContentProtected', 'set_content_protected', true], ['setFullscreen', 'set_fullscreen', true],
    ['setFullscreenOnMonitor', 'set_fullscreen_on_monitor', 'HDMI-1'], ['setSimpleFullscreen', 'set_simple_fullscreen', true],
    ['setFocusable', 'set_focusable', false], ['setSkipTaskbar', 'set_skip_taskbar', true],
    ['setCursorGrab', 'set_cursor_grab', true], ['setCursorVisible', 'set_cursor_visible', false],
    ['setCursorIcon', 'set_cursor_icon', 'wait'], ['setBackgroundColor', 'set_background_color', [1, 2, 3]],
    ['setIgnoreCursorEvents', 'set_ignore_cursor_events', true], ['startResizeDragging', 'start_resize_dragging', 'East'],
    ['setBadgeCount', 'set_badge_count', 3], ['setBadgeLabel', 'set_badge_label', 'x'],
    ['setProgressBar', 'set_progress_bar', { status: 'normal', progress: 5 }],
    ['setVisibleOnAllWorkspaces', 'set_visible_on_all_workspaces', true],
    ['setTitleBarStyle', 'set_title_bar_style', 'overlay'], ['setTheme', 'set_theme', 'dark'],
  ]) {
    row('window.Window#' + method, () => win()[method](value), [['plugin:window|' + command, { label: 'main', value }]]);
  }
  row('window.Window#clearEffects', () => win().clearEffects(), [['plugin:window|set_effects', { label: 'main', value: null }]]);
  row('window.Window#requestUserAttention', async () => {
    await win().requestUserAttention();
    await win().requestUserAttention(S.window.UserAttentionType.Critical);
    await win().requestUserAttention(S.window.UserAttentionType.Informational);
  }, [['plugin:window|request_user_attention', { label: 'main', value: null }],
    ['plugin:window|request_user_attention', { label: 'main', value: { type: 'Critical' } }],
    ['plugin:window|request_user_attention', { label: 'main', value: { type: 'Informational' } }]]);
  row('window.Window#setSize', async () => {
    await win().setSize(new LogicalSize(1, 2));
    await win().setSize(new Size(new PhysicalSize(3, 4)));
  }, [['plugin:window|set_size', { label: 'main', value: { Logical: { width: 1, height: 2 } } }],
    ['plugin:window|set_size', { label: 'main', value: { Physical: { width: 3, height: 4 } } }]]);
  row('window.Window#setMinSize', async () => {
    await win().setMinSize(new PhysicalSize(1, 2));
    await win().setMinSize();
  }, [['plugin:window|set_min_size', { label: 'main', value: { Physical: { width: 1, height: 2 } } }],
    ['plugin:window|set_min_size', { label: 'main', value: null }]]);
  row('window.Window#setMaxSize', async () => {
    await win().setMaxSize(new LogicalSize(5, 6));
    await win().setMaxSize(null);
  }, [['plugin:window|set_max_size', { label: 'main', value: { Logical: { width: 5, height: 6 } } }],
    ['plugin:window|set_max_size', { label: 'main', value: null }]]);
  row('window.Window#setPosition', () => win().setPosition(new LogicalPosition(1, 2)),
      [['plugin:window|set_position', { label: 'main', value: { Logical: { x: 1, y: 2 } } }]]);
  row('window.Window#setCursorPosition', () => win().setCursorPosition(new Position(new PhysicalPosition(3, 4))),
      [['plugin:window|set_cursor_position', { label: 'main', value: { Physical: { x: 3, y: 4 } } }]]);
  row('window.Window#setSizeConstraints', () => win().setSizeConstraints({ minWidth: 300 }),
      [['plugin:window|set_size_constraints',
        { label: 'main', value: { minWidth: { Logical: 300 }, minHeight: null, maxWidth: null, maxHeight: null } }]]);
  row('window.Window#setIcon', async () => {
    await win().setIcon(new Image(5));
    await win().setIcon('/i.png');
  }, [['plugin:window|set_icon', { label: 'main', value: 5 }], ['plugin:window|set_icon', { label: 'main', value: '/i.png' }]]);
  row('window.Window#setOverlayIcon', async () => {
    await win().setOverlayIcon(new Image(5));
    await win().setOverlayIcon();
  }, [['plugin:window|set_overlay_icon', { label: 'main', value: 5 }], ['plugin:window|set_overlay_icon', { label: 'main' }]]);
  // Listeners with converted payloads: deliver one event, look at what the handler got.
  const listenerRow = (method, eventName, payload, expected, type) => row('window.Window#' + method, async () => {
    const got = [];
    await win()[method]((e) => got.push(e));
    deliver(handlerOf(0), { event: eventName, payload, id: 1 });
    return { got, typed: type ? got[0].payload instanceof type || got[0].payload.size instanceof type : true };
  }, [['plugin:event|listen', { event: eventName, target: { kind: 'Window', label: 'main' }, handler: NUMBER }]],
  { reply: 1, result: { got: [{ event: eventName, payload: expected, id: 1 }], typed: true } });
  listenerRow('onResized', 'shell://resize', { width: 1, height: 2 }, { width: 1, height: 2 }, PhysicalSize);
  listenerRow('onMoved', 'shell://move', { x: 1, y: 2 }, { x: 1, y: 2 }, PhysicalPosition);
  listenerRow('onScaleChanged', 'shell://scale-change', { scaleFactor: 2, size: { width: 1, height: 2 } },
              { scaleFactor: 2, size: { width: 1, height: 2 } }, PhysicalSize);
  listenerRow('onThemeChanged', 'shell://theme-changed', 'dark', 'dark');
  row('window.Window#onFocusChanged', async () => {
    const got = [];
    const stop = await win().onFocusChanged((e) => got.push([e.event, e.payload]));
    deliver(handlerOf(0), { event: 'shell://focus', payload: null, id: 1 });
    deliver(handlerOf(1), { event: 'shell://blur', payload: null, id: 2 });
    await stop();
    await tick();
    return got;
  }, [['plugin:event|listen', { event: 'shell://focus', target: { kind: 'Window', label: 'main' }, handler: NUMBER }],
    ['plugin:event|listen', { event: 'shell://blur', target: { kind: 'Window', label: 'main' }, handler: NUMBER }],
    ['plugin:event|unlisten', { event: 'shell://focus', eventId: 1 }],
    ['plugin:event|unlisten', { event: 'shell://blur', eventId: 2 }]],
  { reply: (cmd, args) => (args.event === 'shell://focus' ? 1 : 2), result: [['shell://focus', true], ['shell://blur', false]] });
  const dragDropSends = (kind) => ['enter', 'over', 'drop', 'leave'].map((type) =>
    ['plugin:event|listen', { event: 'shell://drag-' + type, target: { kind, label: 'main' }, handler: NUMBER }]);
  const dragDropRow = (name, object, kind) => row(name, async () => {
    const got = [];
    const stop = await object().onDragDropEvent((e) => got.push(e.payload));
    const position = { x: 1, y: 2 };
    deliver(handlerOf(0), { event: 'shell://drag-enter', payload: { paths: ['/a'], position }, id: 1 });
    deliver(handlerOf(1), { event: 'shell://drag-over', payload: { position }, id: 2 });
    deliver(handlerOf(2), { event: 'shell://drag-drop', payload: { paths: ['/a'], position }, id: 3 });
    deliver(handlerOf(3), { event: 'shell://drag-leave', payload: null, id: 4 });
    await stop();
    await tick();
    return { got, typed: got[0].position instanceof PhysicalPosition };
  }, [...dragDropSends(kind), ...[1, 2, 3, 4].map((id) =>
    ['plugin:event|unlisten', { event: 'shell://drag-' + ['enter', 'over', 'drop', 'leave'][id - 1], eventId: id }])],
  { reply: (cmd, args) => ['shell://drag-enter', 'shell://drag-over', 'shell://drag-drop', 'shell://drag-leave'].indexOf(args.event) + 1,
    result: { got: [{ type: 'enter', paths: ['/a'], position: { x: 1, y: 2 } }, { type: 'over', position: { x: 1, y: 2 } },
      { type: 'drop', paths: ['/a'], position: { x: 1, y: 2 } }, { type: 'leave' }], typed: true } });
  dragDropRow('window.Window#onDragDropEvent', win, 'Window');
  row('window.Window#onCloseRequest', async () => {
    const seen = [];
    await win().onCloseRequest((e) => seen.push([e instanceof S.window.CloseRequestEvent, e.event, e.id, e.isPreventDefault()]));
    deliver(handlerOf(0), { event: 'shell://close-requested', payload: null, id: 4 });
    await tick();
    return seen;
  }, [['plugin:event|listen', { event: 'shell://close-requested', target: { kind: 'Window', label: 'main' }, handler: NUMBER }],
    ['plugin:window|destroy', { label: 'main' }]], { reply: 4, result: [[true, 'shell://close-requested', 4, false]] });
  row('window.Window#onCloseRequest: prevented', async () => {
    await win().onCloseRequest((e) => e.preventDefault());
    deliver(handlerOf(0), { event: 'shell://close-requested', payload: null, id: 4 });
    await tick();
  }, [['plugin:event|listen', { event: 'shell://close-requested', target: { kind: 'Window', label: 'main' }, handler: NUMBER }]],
  { reply: 4 });
  row('window.CloseRequestEvent', () => {
    const event = new S.window.CloseRequestEvent({ event: 'shell://close-requested', id: 3, payload: null });
    return [event.event, event.id, event.isPreventDefault()];
  }, [], { result: ['shell://close-requested', 3, false] });
  row('window.CloseRequestEvent#preventDefault', () => {
    const event = new S.window.CloseRequestEvent({ event: 'e', id: 3 });
    event.preventDefault();
    return event.isPreventDefault();
  }, [], { also: ['window.CloseRequestEvent#isPreventDefault'], result: true });

  // webview
  const V = S.webview.Webview;
  const view = () => S.webview.getCurrentWebview();
  row('webview.getCurrentWebview', () => [view() instanceof V, view().label, view().window instanceof W, view().window.label], [],
      { result: [true, 'main', true, 'main'] });
  row('webview.getAllWebviews', async () => (await S.webview.getAllWebviews()).map((v) => [v.label, v.window.label]),
      [['plugin:webview|get_all_webviews', {}]], { reply: [{ label: 'v', windowLabel: 'w' }], result: [['v', 'w']] });
  row('webview.Webview', () => created(() => new V(win(), 'v2', { url: '/x', onNewWindow: 'deny' })),
      [['plugin:webview|create_webview', { windowLabel: 'main', options: { url: '/x', onNewWindow: { action: 'deny' }, label: 'v2' } }]],
      { result: ['created', { event: 'shell://created', id: -1 }] });
  row('webview.Webview: a refused creation raises the error event', () => created(() => new V(win(), 'v2')),
      [['plugin:webview|create_webview', { windowLabel: 'main', options: { label: 'v2' } }]],
      { reply: failWith('no'), result: ['error', { event: 'shell://error', id: -1, payload: 'no' }] });
  row('webview.Webview.getByLabel', async () => [(await V.getByLabel('v')).window.label, await V.getByLabel('z')],
      [['plugin:webview|get_all_webviews', {}], ['plugin:webview|get_all_webviews', {}]],
      { reply: [{ label: 'v', windowLabel: 'w' }], result: ['w', null] });
  row('webview.Webview.getCurrent', () => V.getCurrent().label, [], { result: 'main' });
  row('webview.Webview.getAll', async () => (await V.getAll()).length, [['plugin:webview|get_all_webviews', {}]],
      { reply: [{ label: 'v', windowLabel: 'w' }], result: 1 });
  row('webview.Webview#listen', () => view().listen('e', () => {}),
      [['plugin:event|listen', { event: 'e', target: { kind: 'Webview', label: 'main' }, handler: NUMBER }]]);
  row('webview.Webview#once', () => view().once('e', () => {}),
      [['plugin:event|listen', { event: 'e', target: { kind: 'Webview', label: 'main' }, handler: NUMBER }]]);
  row('webview.Webview#emit', async () => {
    const got = [];
    const object = view();
    await object.listen('shell://error', (e) => got.push(e.payload));
    await object.emit('shell://error', 'x');
    await object.emit('e', 1);
    return got;
  }, [['plugin:event|emit', { event: 'e', payload: 1 }]], { result: ['x'] });
  row('webview.Webview#emitTo', () => view().emitTo({ kind: 'Any' }, 'e', 1),
      [['plugin:event|emit_to', { target: { kind: 'Any' }, event: 'e', payload: 1 }]]);
  row('webview.Webview#position', () => view().position(), [['plugin:webview|webview_position', { label: 'main' }]],
      { reply: { x: 1, y: 2 }, result: { x: 1, y: 2 }, check: (r) => r instanceof PhysicalPosition || 'not typed' });
  row('webview.Webview#size', () => view().size(), [['plugin:webview|webview_size', { label: 'main' }]],
      { reply: { width: 1, height: 2 }, result: { width: 1, height: 2 }, check: (r) => r instanceof PhysicalSize || 'not typed' });
  for (const [method, command] of [['close', 'webview_close'], ['hide', 'webview_hide'], ['show', 'webview_show'],
    ['setFocus', 'set_webview_focus']]) {
    row('webview.Webview#' + method, () => view()[method](), [['plugin:webview|' + command, { label: 'main' }]]);
  }
  row('webview.Webview#setSize', () => view().setSize(new PhysicalSize(1, 2)),
      [['plugin:webview|set_webview_size', { label: 'main', value: { Physical: { width: 1, height: 2 } } }]]);
  row('webview.Webview#setPosition', () => view().setPosition(new LogicalPosition(1, 2)),
      [['plugin:webview|set_webview_position', { label: 'main', value: { Logical: { x: 1, y: 2 } } }]]);
  row('webview.Webview#setAutoResize', () => view().setAutoResize(true),
      [['plugin:webview|set_webview_auto_resize', { label: 'main', value: true }]]);
  row('webview.Webview#setZoom', () => view().setZoom(1.5), [['plugin:webview|set_webview_zoom', { label: 'main', value: 1.5 }]]);
  row('webview.Webview#setBackgroundColor', () => view().setBackgroundColor('#fff'),
      [['plugin:webview|set_webview_background_color', { label: 'main', value: '#fff' }]]);
  row('webview.Webview#reparent', async () => {
    await view().reparent('other');
    await view().reparent(new W('w3', { skip: true }));
  }, [['plugin:webview|reparent', { label: 'main', window: 'other' }], ['plugin:webview|reparent', { label: 'main', window: 'w3' }]]);
  row('webview.Webview#clearAllBrowsingData', () => view().clearAllBrowsingData(), [['plugin:webview|clear_all_browsing_data', {}]]);
  dragDropRow('webview.Webview#onDragDropEvent', view, 'Webview');

  // viewWindow
  const VW = S.viewWindow.ViewWindow;
  const both = () => S.viewWindow.getCurrentViewWindow();
  row('viewWindow.getCurrentViewWindow', () => [both() instanceof VW, both().label], [], { result: [true, 'main'] });
  row('viewWindow.getAllViewWindows', async () => (await S.viewWindow.getAllViewWindows()).map((v) => [v instanceof VW, v.label]),
      [['plugin:window|get_all_windows', {}]], { reply: ['main'], result: [[true, 'main']] });
  row('viewWindow.ViewWindow', () => created(() => new VW('vw', { parent: win(), onNewWindow: 'allow' })),
      [['plugin:webview|create_webview_window', { options: { parent: 'main', onNewWindow: { action: 'allow' }, label: 'vw' } }]],
      { result: ['created', { event: 'shell://created', id: -1 }] });
  row('viewWindow.ViewWindow: a refused creation raises the error event', () => created(() => new VW('vw')),
      [['plugin:webview|create_webview_window', { options: { label: 'vw' } }]],
      { reply: failWith('Command plugin:webview|create_webview_window not allowed by ACL'),
        result: ['error', { event: 'shell://error', id: -1, payload: 'Command plugin:webview|create_webview_window not allowed by ACL' }] });
  row('viewWindow.ViewWindow.getByLabel', async () => [(await VW.getByLabel('x')) instanceof VW, await VW.getByLabel('y')],
      [['plugin:window|get_all_windows', {}], ['plugin:window|get_all_windows', {}]], { reply: ['main', 'x'], result: [true, null] });
  row('viewWindow.ViewWindow.getCurrent', () => VW.getCurrent().label, [], { result: 'main' });
  row('viewWindow.ViewWindow.getAll', async () => (await VW.getAll()).map((v) => v.label), [['plugin:window|get_all_windows', {}]],
      { reply: ['a', 'b'], result: ['a', 'b'] });
  row('viewWindow.ViewWindow#listen', () => both().listen('e', () => {}),
      [['plugin:event|listen', { event: 'e', target: { kind: 'ViewWindow', label: 'main' }, handler: NUMBER }]]);
  row('viewWindow.ViewWindow#once', () => both().once('e', () => {}),
      [['plugin:event|listen', { event: 'e', target: { kind: 'ViewWindow', label: 'main' }, handler: NUMBER }]]);
  row('viewWindow.ViewWindow#setBackgroundColor', () => both().setBackgroundColor([0, 0, 0, 0]),
      [['plugin:window|set_background_color', { label: 'main', value: [0, 0, 0, 0] }],
        ['plugin:webview|set_webview_background_color', { label: 'main', value: [0, 0, 0, 0] }]]);
  row('viewWindow.ViewWindow#setBackgroundColor: stops when the window refuses', () =>
    both().setBackgroundColor('#000').catch((e) => e),
  [['plugin:window|set_background_color', { label: 'main', value: '#000' }]], { reply: failWith('refused'), result: 'refused' });
  row('viewWindow.ViewWindow: borrowed methods, the window first', async () => {
    await both().setSize(new LogicalSize(1, 2));
    await both().hide();
    await both().close();
    const position = await both().position();
    await both().setZoom(2);
    return position instanceof PhysicalPosition;
  }, [['plugin:window|set_size', { label: 'main', value: { Logical: { width: 1, height: 2 } } }],
    ['plugin:window|hide', { label: 'main' }], ['plugin:window|close', { label: 'main' }],
    ['plugin:webview|webview_position', { label: 'main' }], ['plugin:webview|set_webview_zoom', { label: 'main', value: 2 }]],
  { reply: (cmd) => (cmd.endsWith('webview_position') ? { x: 0, y: 0 } : null), result: true });
  row('viewWindow.ViewWindow: creation events stay in the page', async () => {
    const got = [];
    await both().listen('shell://created', (e) => got.push(e.id));
    const target = both();
    await target.listen('shell://error', (e) => got.push(e.payload));
    await target.emit('shell://error', 'only mine');
    return got;
  }, [], { result: ['only mine'] });

  // menu
  const M = S.menu;
  const itemCheck = (Class, rid, id, kind) => (r) =>
    (r instanceof Class && r.rid === rid && r.id === id && r.kind === kind) || 'got ' + show([r && r.constructor.name, r && r.rid, r && r.id, r && r.kind]);
  row('menu.MenuItem', () => new M.MenuItem(1, 'a'), [], { check: itemCheck(M.MenuItem, 1, 'a', 'MenuItem') });
  row('menu.MenuItem.new', async () => {
    const got = [];
    const item = await M.MenuItem.new({ id: 'a', text: 'A', enabled: true, action: (id) => got.push(id) });
    deliver(channelIdOf(0), { index: 0, message: 'a' });
    return [item.rid, item.id, item.kind, got];
  }, [['plugin:menu|new', { kind: 'MenuItem', options: { id: 'a', text: 'A', enabled: true }, handler: CHANNEL }]],
  { reply: [1, 'a'], result: [1, 'a', 'MenuItem', ['a']] });
  row('menu.MenuItem.new: no options', () => M.MenuItem.new(), [['plugin:menu|new', { kind: 'MenuItem', handler: CHANNEL }]],
      { reply: [1, '0'], check: itemCheck(M.MenuItem, 1, '0', 'MenuItem') });
  row('menu.CheckMenuItem', () => new M.CheckMenuItem(1, 'c'), [], { check: itemCheck(M.CheckMenuItem, 1, 'c', 'Check') });
  row('menu.CheckMenuItem.new', () => M.CheckMenuItem.new({ text: 'C', checked: true }),
      [['plugin:menu|new', { kind: 'Check', options: { text: 'C', checked: true }, handler: CHANNEL }]],
      { reply: [2, 'c'], check: itemCheck(M.CheckMenuItem, 2, 'c', 'Check') });
  row('menu.IconMenuItem', () => new M.IconMenuItem(1, 'i'), [], { check: itemCheck(M.IconMenuItem, 1, 'i', 'Icon') });
  row('menu.IconMenuItem.new', () => M.IconMenuItem.new({ text: 'I', icon: new Image(9) }),
      [['plugin:menu|new', { kind: 'Icon', options: { text: 'I', icon: 9 }, handler: CHANNEL }]],
      { reply: [3, 'i'], check: itemCheck(M.IconMenuItem, 3, 'i', 'Icon') });
  row('menu.PredefinedMenuItem', () => new M.PredefinedMenuItem(1, 'p'), [], { check: itemCheck(M.PredefinedMenuItem, 1, 'p', 'Predefined') });
  row('menu.PredefinedMenuItem.new', () => M.PredefinedMenuItem.new({ item: { About: { name: 'P', icon: new Image(4) } } }),
      [['plugin:menu|new', { kind: 'Predefined', options: { item: { About: { name: 'P', icon: 4 } } }, handler: CHANNEL }]],
      { reply: [4, 'p'], check: itemCheck(M.PredefinedMenuItem, 4, 'p', 'Predefined') });
  row('menu.Submenu', () => new M.Submenu(1, 's'), [], { check: itemCheck(M.Submenu, 1, 's', 'Submenu') });
  row('menu.Submenu.new', () => M.Submenu.new({
    text: 'S', icon: '/s.png',
    items: [new M.MenuItem(1, 'a'), { text: 'x', action: () => {} }, { text: 'n', items: [{ text: 'deep', icon: new Image(2) }] }],
  }), [['plugin:menu|new', { kind: 'Submenu', options: { text: 'S', icon: '/s.png',
    items: [[1, 'MenuItem'], { text: 'x', handler: CHANNEL }, { text: 'n', items: [{ text: 'deep', icon: 2 }] }] }, handler: CHANNEL }]],
  { reply: [5, 's'], check: itemCheck(M.Submenu, 5, 's', 'Submenu') });
  row('menu.Menu', () => new M.Menu(1, 'm'), [], { check: itemCheck(M.Menu, 1, 'm', 'Menu') });
  row('menu.Menu.new', () => M.Menu.new({ items: [new M.CheckMenuItem(2, 'c')] }),
      [['plugin:menu|new', { kind: 'Menu', options: { items: [[2, 'Check']] }, handler: CHANNEL }]],
      { reply: [6, 'm'], check: itemCheck(M.Menu, 6, 'm', 'Menu') });
  row('menu.Menu.default', () => M.Menu.default(), [['plugin:menu|create_default', {}]],
      { reply: [7, 'd'], check: itemCheck(M.Menu, 7, 'd', 'Menu') });
  const item = () => new M.MenuItem(1, 'a');
  row('menu.MenuItem#text', () => item().text(), [['plugin:menu|text', { rid: 1, kind: 'MenuItem' }]], { reply: 'A', result: 'A' });
  row('menu.MenuItem#setText', () => item().setText('B'), [['plugin:menu|set_text', { rid: 1, kind: 'MenuItem', text: 'B' }]]);
  row('menu.MenuItem#isEnabled', () => item().isEnabled(), [['plugin:menu|is_enabled', { rid: 1, kind: 'MenuItem' }]]);
  row('menu.MenuItem#setEnabled', () => item().setEnabled(false), [['plugin:menu|set_enabled', { rid: 1, kind: 'MenuItem', enabled: false }]]);
  row('menu.MenuItem#setAccelerator', () => item().setAccelerator('Ctrl+Q'),
      [['plugin:menu|set_accelerator', { rid: 1, kind: 'MenuItem', accelerator: 'Ctrl+Q' }]]);
  row('menu.CheckMenuItem#text: the kind of the class', () => new M.CheckMenuItem(2, 'c').text(), [['plugin:menu|text', { rid: 2, kind: 'Check' }]]);
  row('menu.CheckMenuItem#isChecked', () => new M.CheckMenuItem(2, 'c').isChecked(), [['plugin:menu|is_checked', { rid: 2 }]]);
  row('menu.CheckMenuItem#setChecked', () => new M.CheckMenuItem(2, 'c').setChecked(true), [['plugin:menu|set_checked', { rid: 2, checked: true }]]);
  row('menu.IconMenuItem#setIcon', async () => {
    await new M.IconMenuItem(3, 'i').setIcon(new Image(8));
    await new M.Submenu(4, 's').setIcon(null);
  }, [['plugin:menu|set_icon', { rid: 3, kind: 'Icon', icon: 8 }], ['plugin:menu|set_icon', { rid: 4, kind: 'Submenu', icon: null }]]);
  row('menu.PredefinedMenuItem#setText: the kind of the class', () => new M.PredefinedMenuItem(5, 'p').setText('x'),
      [['plugin:menu|set_text', { rid: 5, kind: 'Predefined', text: 'x' }]]);
  const menuObject = () => new M.Menu(6, 'm');
  row('menu.Menu#append', async () => {
    await menuObject().append(item());
    await new M.Submenu(7, 's').append([item(), { text: 'new', checked: false, action: () => {} }]);
  }, [['plugin:menu|append', { rid: 6, kind: 'Menu', items: [[1, 'MenuItem']] }],
    ['plugin:menu|append', { rid: 7, kind: 'Submenu', items: [[1, 'MenuItem'], { text: 'new', checked: false, handler: CHANNEL }] }]]);
  row('menu.Menu#prepend', () => menuObject().prepend([item()]), [['plugin:menu|prepend', { rid: 6, kind: 'Menu', items: [[1, 'MenuItem']] }]]);
  row('menu.Menu#insert', () => menuObject().insert(item(), 2), [['plugin:menu|insert', { rid: 6, kind: 'Menu', items: [[1, 'MenuItem']], position: 2 }]]);
  row('menu.Menu#remove', () => menuObject().remove(new M.Submenu(3, 's')), [['plugin:menu|remove', { rid: 6, kind: 'Menu', item: [3, 'Submenu'] }]]);
  row('menu.Menu#removeAt', () => menuObject().removeAt(0), [['plugin:menu|remove_at', { rid: 6, kind: 'Menu', position: 0 }]],
      { reply: [9, 'c', 'Check'], check: itemCheck(M.CheckMenuItem, 9, 'c', 'Check') });
  row('menu.Menu#removeAt: nothing there', () => menuObject().removeAt(5), [['plugin:menu|remove_at', { rid: 6, kind: 'Menu', position: 5 }]],
      { reply: null, result: null });
  row('menu.Menu#items', async () => (await menuObject().items()).map((i) => [i.constructor.name, i.rid, i.id, i.kind]),
      [['plugin:menu|items', { rid: 6, kind: 'Menu' }]],
      { reply: [[1, 'a', 'MenuItem'], [2, 'b', 'Submenu'], [3, 'c', 'Predefined'], [4, 'd', 'Icon']],
        result: [['MenuItem', 1, 'a', 'MenuItem'], ['Submenu', 2, 'b', 'Submenu'], ['PredefinedMenuItem', 3, 'c', 'Predefined'],
          ['IconMenuItem', 4, 'd', 'Icon']] });
  row('menu.Menu#get', async () => [await menuObject().get('x'), await menuObject().get('y')],
      [['plugin:menu|get', { rid: 6, kind: 'Menu', id: 'x' }], ['plugin:menu|get', { rid: 6, kind: 'Menu', id: 'y' }]],
      { reply: (cmd, args) => (args.id === 'x' ? [8, 'x', 'MenuItem'] : null),
        check: (r) => (r[0] instanceof M.MenuItem && r[0].rid === 8 && r[1] === null) || 'got ' + show(r) });
  row('menu.Menu#popup', async () => {
    await menuObject().popup(new LogicalPosition(1, 2), win());
    await menuObject().popup(new Position(new PhysicalPosition(3, 4)));
    await new M.Submenu(7, 's').popup();
  }, [['plugin:menu|popup', { rid: 6, kind: 'Menu', window: 'main', at: { Logical: { x: 1, y: 2 } } }],
    ['plugin:menu|popup', { rid: 6, kind: 'Menu', window: null, at: { Physical: { x: 3, y: 4 } } }],
    ['plugin:menu|popup', { rid: 7, kind: 'Submenu', window: null, at: null }]]);
  row('menu.Submenu#setAsWindowsMenuForNSApp', () => new M.Submenu(7, 's').setAsWindowsMenuForNSApp(),
      [['plugin:menu|set_as_windows_menu_for_nsapp', { rid: 7 }]]);
  row('menu.Submenu#setAsHelpMenuForNSApp', () => new M.Submenu(7, 's').setAsHelpMenuForNSApp(),
      [['plugin:menu|set_as_help_menu_for_nsapp', { rid: 7 }]]);
  row('menu.Menu#setAsAppMenu', () => menuObject().setAsAppMenu(), [['plugin:menu|set_as_app_menu', { rid: 6 }]],
      { reply: [2, 'old'], check: itemCheck(M.Menu, 2, 'old', 'Menu') });
  row('menu.Menu#setAsWindowMenu', async () => [await menuObject().setAsWindowMenu(win()), await menuObject().setAsWindowMenu()],
      [['plugin:menu|set_as_window_menu', { rid: 6, window: 'main' }], ['plugin:menu|set_as_window_menu', { rid: 6, window: null }]],
      { reply: null, result: [null, null] });
  row('menu.itemFromKind', () => [[1, 'a', 'Submenu'], [2, 'b', 'Predefined'], [3, 'c', 'Check'], [4, 'd', 'Icon'],
    [5, 'e', 'MenuItem'], [6, 'f', 'Something else']].map((entry) => M.itemFromKind(entry).constructor.name), [],
  { result: ['Submenu', 'PredefinedMenuItem', 'CheckMenuItem', 'IconMenuItem', 'MenuItem', 'MenuItem'] });
  row('menu.NativeIcon', () => [Object.keys(M.NativeIcon).length, M.NativeIcon.IChatTheater, M.NativeIcon.UserGuest], [],
      { result: [56, 'IChatTheater', 'UserGuest'] });

  // tray
  const T = S.tray.TrayIcon;
  const trayIcon = () => new T(3, 't');
  row('tray.TrayIcon', () => [trayIcon().rid, trayIcon().id], [], { result: [3, 't'] });
  row('tray.TrayIcon.getById', async () => {
    const found = await T.getById('t');
    return [found instanceof T, found.rid, found.id];
  }, [['plugin:tray|get_by_id', { id: 't' }]], { reply: 5, result: [true, 5, 't'] });
  row('tray.TrayIcon.getById: none', () => T.getById('x'), [['plugin:tray|get_by_id', { id: 'x' }]], { reply: null, result: null });
  row('tray.TrayIcon.removeById', () => T.removeById('t'), [['plugin:tray|remove_by_id', { id: 't' }]]);
  row('tray.TrayIcon.new', async () => {
    const got = [];
    const icon = await T.new({ id: 't', menu: new M.Menu(2, 'm'), icon: new Image(4), tooltip: 'Tip', action: (e) => got.push(e) });
    deliver(channelIdOf(0), { index: 0, message: { type: 'Click', position: { x: 1, y: 2 },
      rect: { position: { x: 3, y: 4 }, size: { width: 5, height: 6 } } } });
    const e = got[0];
    return [icon.rid, icon.id, e.position instanceof PhysicalPosition, e.rect.position instanceof PhysicalPosition,
      e.rect.size instanceof PhysicalSize, e.type];
  }, [['plugin:tray|new', { options: { id: 't', menu: [2, 'Menu'], icon: 4, tooltip: 'Tip' }, handler: CHANNEL }]],
  { reply: [7, 't'], result: [7, 't', true, true, true, 'Click'] });
  row('tray.TrayIcon.new: no options', () => T.new(), [['plugin:tray|new', { options: {}, handler: CHANNEL }]],
      { reply: [7, 'x'], check: (r) => (r instanceof T && r.rid === 7 && r.id === 'x') || 'not a TrayIcon' });
  row('tray.TrayIcon#setIcon', async () => {
    await trayIcon().setIcon(new Image(4));
    await trayIcon().setIcon(null);
  }, [['plugin:tray|set_icon', { rid: 3, icon: 4 }], ['plugin:tray|set_icon', { rid: 3, icon: null }]]);
  row('tray.TrayIcon#setNativeIcon', () => trayIcon().setNativeIcon('Add'), [['plugin:tray|set_native_icon', { rid: 3, icon: 'Add' }]]);
  row('tray.TrayIcon#setMenu', async () => {
    await trayIcon().setMenu(new M.Menu(2, 'm'));
    await trayIcon().setMenu(null);
  }, [['plugin:tray|set_menu', { rid: 3, menu: [2, 'Menu'] }], ['plugin:tray|set_menu', { rid: 3, menu: null }]]);
  row('tray.TrayIcon#setTooltip', () => trayIcon().setTooltip('x'), [['plugin:tray|set_tooltip', { rid: 3, tooltip: 'x' }]]);
  row('tray.TrayIcon#setTitle', () => trayIcon().setTitle('x'), [['plugin:tray|set_title', { rid: 3, title: 'x' }]]);
  row('tray.TrayIcon#setVisible', () => trayIcon().setVisible(false), [['plugin:tray|set_visible', { rid: 3, visible: false }]]);
  row('tray.TrayIcon#setTempDirPath', () => trayIcon().setTempDirPath('/tmp/x'), [['plugin:tray|set_temp_dir_path', { rid: 3, path: '/tmp/x' }]]);
  row('tray.TrayIcon#setIconTemplated', () => trayIcon().setIconTemplated(new Image(4)), [['plugin:tray|set_icon_templated', { rid: 3, icon: 4 }]]);
  row('tray.TrayIcon#setIconAsTemplate', () => trayIcon().setIconAsTemplate(true), [['plugin:tray|set_icon_as_template', { rid: 3, asTemplate: true }]]);
  row('tray.TrayIcon#setIconWithAsTemplate', () => trayIcon().setIconWithAsTemplate('/i.png', false),
      [['plugin:tray|set_icon_with_as_template', { rid: 3, icon: '/i.png', asTemplate: false }]]);
  row('tray.TrayIcon#setMenuOnLeftClick', () => trayIcon().setMenuOnLeftClick(false),
      [['plugin:tray|set_show_menu_on_left_click', { rid: 3, onLeft: false }]]);
  row('tray.TrayIcon#setShowMenuOnLeftClick', () => trayIcon().setShowMenuOnLeftClick(true),
      [['plugin:tray|set_show_menu_on_left_click', { rid: 3, onLeft: true }]]);
  row('tray.TrayIcon#setShowMenuOnRightClick', () => trayIcon().setShowMenuOnRightClick(true),
      [['plugin:tray|set_show_menu_on_right_click', { rid: 3, onRight: true }]]);
  row('tray.TrayIcon#showMenu', () => trayIcon().showMenu(), [['plugin:tray|show_menu', { rid: 3 }]]);
  row('tray.TrayIcon: closing is the resource close', () => trayIcon().close(), [['plugin:resources|close', { rid: 3 }]]);

  // ----------------------------------------------------------------------------------
  // Every function of the object, by path: "ns.fn", "ns.Class" (its constructor),
  // "ns.Class.static", "ns.Class#method". A function reachable by two paths (a class
  // shown in two namespaces, a method a class borrows) needs one row.

  const isClass = (f) => /^class\b/.test(Function.prototype.toString.call(f));
  const functions = new Map();  // path -> function
  for (const ns of Reflect.ownKeys(S)) {
    for (const [member, value] of Object.entries(S[ns])) {
      if (typeof value !== 'function') {
        continue;
      }
      const path = ns + '.' + member;
      functions.set(path, value);
      if (!isClass(value)) {
        continue;
      }
      for (const name of Object.getOwnPropertyNames(value)) {
        const d = Object.getOwnPropertyDescriptor(value, name);
        if (!['length', 'name', 'prototype'].includes(name) && typeof d.value === 'function') {
          functions.set(path + '.' + name, d.value);
        }
      }
      for (const name of Object.getOwnPropertyNames(value.prototype)) {
        const d = Object.getOwnPropertyDescriptor(value.prototype, name);
        if (name !== 'constructor' && typeof d.value === 'function') {
          functions.set(path + '#' + name, d.value);
        }
      }
    }
  }
  // A row names a function, or another member of a namespace (an enumeration).
  const isMember = (name) => {
    const parts = name.split('.');
    return !name.includes('#') && parts.length <= 2 && parts[0] in S &&
      (parts.length === 1 || parts[1] in S[parts[0]]);
  };
  const covered = new Set();
  const failures = [];
  for (const r of rows) {
    for (const name of [r.name.split(':')[0].split(' ')[0], ...(r.also || [])]) {
      if (functions.has(name)) {
        covered.add(functions.get(name));
      } else if (!isMember(name)) {
        failures.push({ row: r.name, problem: name + ' names nothing of the page API' });
      }
    }
  }
  const uncovered = [...functions].filter(([, f]) => !covered.has(f)).map(([path]) => path);

  // ----------------------------------------------------------------------------------
  // Run the rows one after the other, each on a freshly mocked bridge.

  for (const r of rows) {
    calls = [];
    reply = r.reply === undefined ? null : r.reply;
    mockAll();
    let result;
    try {
      result = await r.call();
    } catch (error) {
      failures.push({ row: r.name, problem: 'threw ' + String(error && error.stack ? error.stack : error) });
      continue;
    }
    await tick();
    if (!matches(r.sends, calls)) {
      failures.push({ row: r.name, problem: 'sent ' + show(calls) + ', expected ' + show(r.sends) });
    }
    if ('result' in r && !matches(wire(r.result), wire(result))) {
      failures.push({ row: r.name, problem: 'gave ' + show(wire(result)) + ', expected ' + show(wire(r.result)) });
    }
    if (r.check) {
      let verdict;
      try {
        verdict = r.check(result);
      } catch (error) {
        verdict = 'check threw ' + String(error);
      }
      if (verdict !== true) {
        failures.push({ row: r.name, problem: String(verdict) });
      }
    }
  }
  mockAll();
  return { rows: rows.length, failures, uncovered, commands: [...commands].sort() };
}
