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

