// Turns a payload into the body of a bridge request. Binary data travels as it is;
// everything else as JSON text, with the values JSON cannot express turned into plain
// data first. The replacer is made once: a fresh one per call cost the bridge more than
// the rest of turning a small payload into text.
(() => {
  function toPlainData(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' &&
        typeof value.__SHELL_TO_IPC_KEY__ === 'function') {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  return function processIpcMessage(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    return { contentType: 'application/json', data: JSON.stringify(payload, toPlainData) };
  };
})()
