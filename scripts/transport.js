// The transport of bridge messages: a POST to the "ipc" custom scheme, and when that
// fails once, the script message handler for the rest of the page's life. A request
// that the page's own departure stopped is not sent again.
(function () {
  const processIpcMessage = __TEMPLATE_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  let customProtocolIpcFailed = false;

  // Every call carries an id of its own, unique within this page load and sent again
  // with the call when it goes a second time: the shell runs a call once, whichever
  // way it came, and answers a repeat with the first run's answer. The random part
  // keeps the ids of one page load apart from those of another.
  const callIdPrefix = (() => {
    const random = new Uint32Array(2);
    window.crypto.getRandomValues(random);
    return random[0].toString(36) + random[1].toString(36) + '.';
  })();
  let callCount = 0;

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

  // `blocked` tells the shell not to answer through anything that needs the scheme. The
  // key and the callback ids come first: the shell decides on a long message by its
  // first part, and answers a call it cannot read through the ids it found there.
  function sendThroughHandler(message, blocked, callId) {
    const { cmd, callback, error, payload, options } = message;
    const headers = Object.assign({}, options && options.headers, { 'Shell-Call-Id': callId });
    const fallback = {
      __SHELL_INVOKE_KEY__: invokeKey,
      callback,
      error,
      cmd,
      options: Object.assign({}, options, { headers, customProtocolIpcBlocked: blocked }),
      payload,
    };
    window.ipc.postMessage(processIpcMessage(fallback).data);
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    callCount += 1;
    const callId = callIdPrefix + callCount;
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
        headers.set('Shell-Call-Id', callId);
      } else {
        headers = {
          'Content-Type': contentType,
          'Shell-Callback': String(callback),
          'Shell-Error': String(error),
          'Shell-Invoke-Key': invokeKey,
          'Shell-Call-Id': callId,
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
        sendThroughHandler(message, true, callId);
      };
      fetch(commandUrl(cmd), { method: 'POST', body: data, headers })
        .then((response) => receiveReply(response, callback, error, fail), fail);
      return;
    }
    sendThroughHandler(message, customProtocolIpcFailed, callId);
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
// which cannot wait for the bytes, refuses such a body. The address and the options are
// read once, here, and what the engine is handed is what was looked at: an address
// whose text changes from one reading to the next, or a body getter that gives one
// thing and then another, cannot slip a Blob past.
(function () {
  const realFetch = window.fetch;
  const PageURL = URL;
  const PageRequest = Request;
  const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
  const formDataEntries = FormData.prototype.entries;
  const requestUrl = Object.getOwnPropertyDescriptor(Request.prototype, 'url').get;
  const requestMethod = Object.getOwnPropertyDescriptor(Request.prototype, 'method').get;
  // The members of a fetch's options, as the engine reads them.
  const initMembers = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity',
                       'keepalive', 'method', 'mode', 'priority', 'redirect', 'referrer',
                       'referrerPolicy', 'signal', 'window'];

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
  function towardIpc(address) {
    try {
      return new PageURL(address, document.baseURI).protocol === 'ipc:';
    } catch (failure) {
      return false;
    }
  }
  // The options read once into a plain object of their own: the engine then reads the
  // copy, whose members cannot change.
  function readOnce(init) {
    if (init === undefined || init === null ||
        (typeof init !== 'object' && typeof init !== 'function')) {
      return init;
    }
    const copy = {};
    for (const name of initMembers) {
      const value = init[name];
      if (value !== undefined) {
        copy[name] = value;
      }
    }
    return copy;
  }

  window.fetch = function fetch(input, init = undefined) {
    let address;
    let options;
    try {
      // A Request stays what it is; anything else becomes its address text, once.
      address = isRequest(input) ? input : `${input}`;
      options = readOnce(init);
    } catch (failure) {
      return Promise.reject(failure);
    }
    const request = typeof address !== 'string';
    const body = options === undefined || options === null ? undefined : options.body;
    // A Request's own body goes out unless the options give another (null gives none).
    const requestBodyGoes = request && (body === undefined || body === null);
    if (!(holdsBlob(body) || requestBodyGoes) ||
        !towardIpc(request ? requestUrl.call(address) : address)) {
      return realFetch.call(this, address, options);
    }
    let made;
    try {
      made = new PageRequest(address, options);
    } catch (failure) {
      return Promise.reject(failure);
    }
    const method = requestMethod.call(made);
    if (method === 'GET' || method === 'HEAD') {
      return realFetch.call(window, made);
    }
    // The body of the request as made, the one the engine would send.
    return made.arrayBuffer()
      .then((bytes) => realFetch.call(window, new PageRequest(made, { body: bytes })));
  };

  const xhr = XMLHttpRequest.prototype;
  const realOpen = xhr.open;
  const realSend = xhr.send;
  const towardIpcByRequest = new WeakMap();
  xhr.open = function open(method, url) {
    // The address is read once: the engine gets the text that was looked at.
    const args = Array.from(arguments);
    if (args.length > 1) {
      args[1] = `${url}`;
    }
    const result = realOpen.apply(this, args);
    towardIpcByRequest.set(this, args.length > 1 && towardIpc(args[1]));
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
