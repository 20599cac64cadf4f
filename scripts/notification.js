// The page's window.Notification, backed by the shell's notification commands.
// The shell fills in the platform switch when it registers the script; nothing on
// this platform depends on it.
const windowsOnly = __WINDOWS_ONLY_SWITCH__;

let permissionSettable = false;
let permissionValue = 'default';

function invoke(command, args) {
  return window.__SHELL_INTERNALS__.invoke('plugin:notification|' + command, args);
}

function setNotificationPermission(value) {
  permissionSettable = true;
  try {
    window.Notification.permission = value;
  } finally {
    permissionSettable = false;
  }
}

async function isPermissionGranted() {
  if (window.Notification.permission !== 'default') {
    return window.Notification.permission === 'granted';
  }
  return invoke('is_permission_granted');
}

async function requestPermission() {
  const answer = await invoke('request_permission');
  setNotificationPermission(
    answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
  return answer;
}

window.Notification = function (title, options) {
  const opts = options || {};
  opts.title = title;
  Object.freeze(opts);
  // Not awaited: the page's constructor returns at once.
  invoke('notify', { options: opts });
};

window.Notification.requestPermission = requestPermission;

Object.defineProperty(window.Notification, 'permission', {
  enumerable: true,
  get: () => permissionValue,
  set: (value) => {
    if (!permissionSettable) {
      throw new Error('Readonly property');
    }
    permissionValue = value;
  },
});

isPermissionGranted().then((granted) => {
  if (granted === null) {
    setNotificationPermission('default');
  } else {
    setNotificationPermission(granted ? 'granted' : 'denied');
  }
});
