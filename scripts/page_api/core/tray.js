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

