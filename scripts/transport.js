// The transport of bridge messages: a POST to the "ipc" custom scheme, and when that
// fails once, the script message handler for the rest of the page's life.
(function () {
  const processIpcMessage = __TEMPLATE_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  let customProtocolIpcFailed = false;

  function schemeAllowed(cmd) {
    return osName === 'linux' || cmd === fetchChannelDataCommand;
  }

  // Reads the reply's body by its content type and hands it to the callback the reply
  // names. The body's promise is followed directly, so a reply costs the page no
  // promise chain of its own; a failure to fetch or to read falls back to the message
  // handler.
  function receiveReply(response, callback, error, fail) {
    let id;
    let body;
    try {
      const headers = response.headers;
      id = headers.get('Shell-Response') === 'ok' ? callback : error;
      // The type is what comes before the first ",", found without splitting the text.
      const contentType = headers.get('Content-Type') || '';
      const comma = contentType.indexOf(',');
      const type = comma === -1 ? contentType : contentType.slice(0, comma);
      if (type === 'application/json') {
        body = response.json();
      } else if (type === 'text/plain') {
        body = response.text();
      } else {
        body = response.arrayBuffer();
      }
    } catch (failure) {
      fail(failure);
      return;
    }
    body.then((value) => {
      window.__SHELL_INTERNALS__.runCallback(id, value);
    }, fail);
  }

  // A page calls a handful of commands over and over: their addresses are kept, up to
  // a bound, rather than encoded anew on every call.
  const commandUrls = new Map();
  function commandUrl(cmd) {
    if (typeof cmd !== 'string') {
      return 'ipc://localhost/' + encodeURIComponent(cmd);
    }
    let url = commandUrls.get(cmd);
    if (url === undefined) {
      url = 'ipc://localhost/' + encodeURIComponent(cmd);
      if (commandUrls.size < 256) {
        commandUrls.set(cmd, url);
      }
    }
    return url;
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    if (!customProtocolIpcFailed && schemeAllowed(cmd)) {
      const { contentType, data } = processIpcMessage(payload);
      const extraHeaders = options && options.headers;
      let headers;
      if (extraHeaders) {
        // The bridge's own headers win over the call's, whatever their letter case.
        headers = new Headers(extraHeaders);
        headers.set('Content-Type', contentType);
        headers.set('Shell-Callback', String(callback));
        headers.set('Shell-Error', String(error));
        headers.set('Shell-Invoke-Key', invokeKey);
      } else {
        headers = {
          'Content-Type': contentType,
          'Shell-Callback': String(callback),
          'Shell-Error': String(error),
          'Shell-Invoke-Key': invokeKey,
        };
      }
      const fail = (failure) => {
        console.warn('The custom-scheme bridge failed; this page uses the message handler ' +
                     'from now on.', failure);
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      };
      fetch(commandUrl(cmd), { method: 'POST', body: data, headers })
        .then((response) => receiveReply(response, callback, error, fail), fail);
      return;
    }
    const fallback = {
      cmd,
      callback,
      error,
      options: Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed }),
      payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(processIpcMessage(fallback).data);
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: sendIpcMessage,
    enumerable: true,
  });
})();
