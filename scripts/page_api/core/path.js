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

