// The transport of bridge messages: a POST to the "ipc" custom scheme, and when that
// fails once, the script message handler for the rest of the page's life. A request
// that the page's own departure stopped is not sent again.
(function () {
  const processIpcMessage = __TEMPLATE_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  let customProtocolIpcFailed = false;

  // Departures of this page. Once a navigation away from it is under way the engine
  // fires beforeunload and, in the same task, stops the page's loads in flight; a
  // request made later in that navigation fails at once without reaching the shell.
  // pagehide comes when the page is replaced. A scheme request in flight when a
  // departure began (made before it, or by a beforeunload listener) has most likely
  // reached the shell: its command runs, only its answer is lost, and sending it again
  // would run the command twice. Only events of the engine count.
  let departures = 0;
  let departureUnderWay = false;  // the task of a beforeunload is still running
  window.addEventListener('beforeunload', (event) => {
    if (event.isTrusted) {
      departures += 1;
      departureUnderWay = true;
      setTimeout(() => {
        departureUnderWay = false;
      }, 0);
    }
  }, true);
  window.addEventListener('pagehide', (event) => {
    if (event.isTrusted) {
      departures += 1;
    }
  }, true);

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

  // `blocked` tells the shell not to answer through anything that needs the scheme.
  function sendThroughHandler(message, blocked) {
    const { cmd, callback, error, payload, options } = message;
    const fallback = {
      cmd,
      callback,
      error,
      options: Object.assign({}, options, { customProtocolIpcBlocked: blocked }),
      payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(processIpcMessage(fallback).data);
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
      const departuresAtSend = departureUnderWay ? departures - 1 : departures;
      const fail = (failure) => {
        if (departures !== departuresAtSend) {
          console.warn('The page began to leave while a call to the shell was on its way; ' +
                       'it is not sent again.', cmd, failure);
          return;
        }
        if (departures === 0) {
          console.warn('The custom-scheme bridge failed; this page uses the message handler ' +
                       'from now on.', failure);
          customProtocolIpcFailed = true;
        }
        // A page that has begun to leave keeps the scheme for later calls: the engine
        // refuses its new loads only while that navigation lasts, and the page may yet
        // stay (the navigation became a download).
        sendThroughHandler(message, true);
      };
      fetch(commandUrl(cmd), { method: 'POST', body: data, headers })
        .then((response) => receiveReply(response, callback, error, fail), fail);
      return;
    }
    sendThroughHandler(message, customProtocolIpcFailed);
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', {
    value: sendIpcMessage,
    enumerable: true,
  });
})();

// The engine cannot hand the shell a request body made from a Blob (a File, or a
// FormData holding one): asked for one, it ends the program. A fetch of this page
// toward the "ipc" scheme therefore sends a Blob body as the bytes it holds (a FormData
// holding one the engine cannot read either: that fetch fails), and an XMLHttpRequest,
// which cannot wait for the bytes, refuses such a body.
(function () {
  const realFetch = window.fetch;
  const PageURL = URL;
  const PageRequest = Request;
  const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
  const formDataEntries = FormData.prototype.entries;
  const requestUrl = Object.getOwnPropertyDescriptor(Request.prototype, 'url').get;
  const requestMethod = Object.getOwnPropertyDescriptor(Request.prototype, 'method').get;

  // The interfaces' own checks: true for objects of any frame, false for imitations.
  function isBlob(value) {
    try {
      blobSize.call(value);
      return true;
    } catch (failure) {
      return false;
    }
  }
  function formDataValues(value) {
    try {
      return Array.from(formDataEntries.call(value), (entry) => entry[1]);
    } catch (failure) {
      return null;
    }
  }
  function holdsBlob(body) {
    if (body === undefined || body === null || typeof body !== 'object' ||
        ArrayBuffer.isView(body) || body instanceof ArrayBuffer || Array.isArray(body)) {
      return false;
    }
    const values = formDataValues(body);
    return values === null ? isBlob(body) : values.some(isBlob);
  }
  function isRequest(input) {
    if (input === null || typeof input !== 'object') {
      return false;
    }
    try {
      requestUrl.call(input);
      return true;
    } catch (failure) {
      return false;
    }
  }
  function towardIpc(url) {
    try {
      return new PageURL(String(url), document.baseURI).protocol === 'ipc:';
    } catch (failure) {
      return false;
    }
  }

  window.fetch = function fetch(input, init = undefined) {
    const body = init === undefined || init === null ? undefined : init.body;
    const request = isRequest(input);
    if (!(holdsBlob(body) || (request && body === undefined)) ||
        !towardIpc(request ? requestUrl.call(input) : input)) {
      return realFetch.apply(this, arguments);
    }
    let made;
    try {
      made = new PageRequest(input, init);
    } catch (failure) {
      return Promise.reject(failure);
    }
    const method = requestMethod.call(made);
    if (method === 'GET' || method === 'HEAD') {
      return realFetch.call(window, made);
    }
    return made.arrayBuffer()
      .then((bytes) => realFetch.call(window, new PageRequest(made, { body: bytes })));
  };

  const xhr = XMLHttpRequest.prototype;
  const realOpen = xhr.open;
  const realSend = xhr.send;
  const towardIpcByRequest = new WeakMap();
  xhr.open = function open(method, url) {
    const result = realOpen.apply(this, arguments);
    towardIpcByRequest.set(this, towardIpc(url));
    return result;
  };
  xhr.send = function send(body = null) {
    if (towardIpcByRequest.get(this) && holdsBlob(body)) {
      throw new DOMException('A Blob or File body cannot be sent to the ipc scheme with ' +
                             'XMLHttpRequest; send its bytes instead.', 'NotSupportedError');
    }
    return realSend.apply(this, arguments);
  };
})();
