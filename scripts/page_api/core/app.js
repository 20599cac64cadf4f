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

