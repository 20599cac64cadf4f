// The page API's "notification" namespace. Showing a notification and asking for the
// permission go through the page's own `Notification`, which the notification plug-in
// replaces in every page; everything else is a command of that plug-in.
'use strict';
(function () {
  const shell = window.__SHELL__;
  if (shell === null || typeof shell !== 'object') {
    return;
  }
  const { invoke, addPluginListener } = shell.core;
  const command = (name, args) => invoke('plugin:notification|' + name, args);

  const ScheduleEvery = Object.freeze({
    Year: 'year',
    Month: 'month',
    TwoWeeks: 'twoWeeks',
    Week: 'week',
    Day: 'day',
    Hour: 'hour',
    Minute: 'minute',
    Second: 'second',
  });
  const Importance = Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });
  const Visibility = Object.freeze({ Secret: -1, Private: 0, Public: 1 });

  class Schedule {
    constructor(at, interval, every) {
      this.at = at;
      this.interval = interval;
      this.every = every;
    }

    static at(date, repeating = false, allowWhileIdle = false) {
      return new Schedule({ date, repeating, allowWhileIdle }, undefined, undefined);
    }

    static interval(interval, allowWhileIdle = false) {
      return new Schedule(undefined, { interval, allowWhileIdle }, undefined);
    }

    static every(kind, count, allowWhileIdle = false) {
      return new Schedule(undefined, undefined, { interval: kind, count, allowWhileIdle });
    }
  }

  function sendNotification(options) {
    if (typeof options === 'string') {
      new window.Notification(options);
    } else {
      new window.Notification(options.title, options);
    }
  }

  async function isPermissionGranted() {
    if (window.Notification.permission !== 'default') {
      return window.Notification.permission === 'granted';
    }
    return command('is_permission_granted');
  }

  Object.defineProperty(shell, 'notification', {
    value: Object.freeze(Object.assign(Object.create(null), {
      Importance,
      Schedule,
      ScheduleEvery,
      Visibility,
      active: () => command('get_active'),
      cancel: (notifications) => command('cancel', { notifications }),
      cancelAll: () => command('cancel'),
      channels: () => command('list_channels'),
      createChannel: (channel) => command('create_channel', Object.assign({}, channel)),
      isPermissionGranted,
      onAction: (handler) => addPluginListener('notification', 'actionPerformed', handler),
      onNotificationReceived: (handler) =>
        addPluginListener('notification', 'notification', handler),
      pending: () => command('get_pending'),
      registerActionTypes: (types) => command('register_action_types', { types }),
      removeActive: (notifications) => command('remove_active', { notifications }),
      removeAllActive: () => command('remove_active'),
      removeChannel: (id) => command('delete_channel', { id }),
      requestPermission: () => window.Notification.requestPermission(),
      sendNotification,
    })),
  });
})();
