"""The notification commands of the real program, called by a page through the page
bridge, with dunst as the desktop's notification service on the private session bus.
The page is the links driver page (tests/web/pages/links/driver.html): it runs the
calls of its query one after the other and reports each result."""
import json
import os
import re
import sys
import time
import unittest
import urllib.parse

import harness

DRIVER = "/links/driver.html"
BURST = "/notifications/burst.html"
# Plays the desktop's notification service, recording the calls in the order the bus
# delivers them; "hang" never answers Notify.
SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notify_service.py")


def driver(env, *calls) -> str:
    target = env.web.url(DRIVER + "?" + urllib.parse.urlencode({"calls": json.dumps(list(calls))}))
    return "/scenario?" + urllib.parse.urlencode({"action": "navigate", "url": target})


def burst(env, **query) -> str:
    target = env.web.url(BURST + "?" + urllib.parse.urlencode(query))
    return "/scenario?" + urllib.parse.urlencode({"action": "navigate", "url": target})


def start_service(env, mode):
    service = env.start(["/usr/bin/python3", SERVICE, mode])
    service.wait_for_output(r"^ready$")
    return service


class NotificationsEndToEnd(unittest.TestCase):
    def results(self, env, count, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            found = [r["data"] for r in env.web.reports({"event": "result"})]
            if len(found) >= count:
                break
            self.assertLess(time.monotonic(), deadline, f"only {found} of {count} results")
            time.sleep(0.05)
        return [(r["cmd"], r["ok"] if "error" not in r else {"error": r["error"]})
                for r in sorted(found, key=lambda r: r["step"])]

    def test_the_page_shows_and_closes_a_notification(self):
        with harness.TestEnv(web=True) as env:
            # The calls, and every answer, so that the close can be matched with the
            # identifier the service gave.
            monitor = env.start(["dbus-monitor", "--session",
                                 "type=method_call,interface=org.freedesktop.Notifications",
                                 "type=method_return"])
            env.web.set_root(driver(
                env,
                ["plugin:notification|is_permission_granted", {}],
                ["plugin:notification|request_permission", {}],
                ["plugin:notification|notify", {"options": {"id": 3, "title": "Hello", "body": "from the page"}}],
                ["sleep", 1500],
                ["plugin:notification|notify", {"options": {"title": 5}}],
                ["plugin:notification|get_pending", {}],
                ["plugin:notification|remove_active", {"notifications": [{"id": 3}]}]))
            app = env.start([harness.program()])
            results = self.results(env, 6)
            self.assertEqual(results[:3], [
                ("plugin:notification|is_permission_granted", True),
                ("plugin:notification|request_permission", "granted"),
                ("plugin:notification|notify", None),
            ])
            self.assertEqual(results[3][0], "plugin:notification|notify")
            self.assertIn("invalid args `options` for command `notify`: "
                          "invalid type: integer `5`, expected a string", results[3][1]["error"])
            self.assertEqual(results[4][0], "plugin:notification|get_pending")
            self.assertIn("Command get_pending not found", results[4][1]["error"])
            self.assertEqual(results[5], ("plugin:notification|remove_active", None))

            # The eight arguments of the one notification that passed its checks, then the
            # close of the service's identifier for it.
            monitor.wait_for_output(r"member=CloseNotification", timeout=20)
            text = monitor.stdout
            start = text.index("member=Notify")
            notify = text[start:re.compile(r"^(method|signal|error) ", re.M).search(text, start).start()]
            program = os.path.basename(harness.program())
            self.assertEqual(re.findall(r'^\s+(string|uint32|int32) "?([^"\n]*)"?$', notify, re.M), [
                ("string", program), ("uint32", "0"), ("string", program),
                ("string", "Hello"), ("string", "from the page"), ("int32", "-1")])
            self.assertEqual(text.count("member=Notify"), 1)
            # The close names the service's identifier, as the service answered Notify,
            # not the page's id 3.
            serial = re.search(r"serial=(\d+) path=\S+; interface=org.freedesktop.Notifications; "
                               r"member=Notify\n", text).group(1)
            answer = re.compile(rf"reply_serial={serial}\n\s+uint32 (\d+)\n")
            closed = re.compile(r"member=CloseNotification\n\s+uint32 (\d+)\n")
            deadline = time.monotonic() + 10
            while not (answer.search(monitor.stdout) and closed.search(monitor.stdout)) \
                    and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIsNotNone(answer.search(monitor.stdout), monitor.stdout)
            self.assertIsNotNone(closed.search(monitor.stdout), monitor.stdout)
            self.assertEqual(closed.search(monitor.stdout).group(1),
                             answer.search(monitor.stdout).group(1))
            self.assertNotEqual(closed.search(monitor.stdout).group(1), "3")
            self.assertTrue(app.running())
            app.stop()
            monitor.stop()

    def test_a_burst_of_notifications_reaches_the_service_in_page_order(self):
        # The page's own window.Notification, as the program installs it, twelve times
        # without waiting: the service must see them in the order they were made.
        with harness.TestEnv(web=True, bus_config=harness.NO_ACTIVATION_BUS_CONFIG) as env:
            service = start_service(env, "record")
            env.web.set_root(burst(env, count=12))
            app = env.start([harness.program()])
            env.web.wait_for_report({"event": "burst-sent"}, timeout=60)
            for i in range(12):
                service.wait_for_output(rf"^Notify {i}$", timeout=30)
            order = re.findall(r"^Notify (\S+)$", service.stdout, re.M)
            self.assertEqual(order, [str(i) for i in range(12)])
            self.assertTrue(app.running())
            app.stop()
            service.stop()

    def test_a_hung_service_holds_no_other_command(self):
        # A service that owns the name but never answers Notify: twenty notifications
        # are sent to it, and the page's other asynchronous commands still answer. The
        # bound is generous; it only proves that no command waited for the bus's own
        # 25-second time-out, and the times are printed.
        with harness.TestEnv(web=True, bus_config=harness.NO_ACTIVATION_BUS_CONFIG) as env:
            service = start_service(env, "hang")
            env.web.set_root(burst(env, count=20, probe=1))
            app = env.start([harness.program()])
            env.web.wait_for_report({"event": "burst-sent"}, timeout=60)
            service.wait_for_output(r"^Notify 19$", timeout=30)
            env.web.wait_for_report({"event": "probed"}, timeout=60)
            probes = {r["data"]["cmd"]: r["data"] for r in env.web.reports({"event": "probe"})}
            for cmd, data in sorted(probes.items()):
                print(f"{cmd}: {data['ms']:.1f} ms", file=sys.stderr)
            self.assertEqual(probes["plugin:autostart|is_enabled"].get("ok"), False)
            self.assertEqual(probes["plugin:deep-link|get_current"].get("ok"), None)
            self.assertNotIn("error", probes["plugin:deep-link|get_current"])
            self.assertEqual(probes["plugin:notification|is_permission_granted"].get("ok"), True)
            for cmd, data in probes.items():
                self.assertLess(data["ms"], 10000, cmd)
            self.assertEqual(len(re.findall(r"^Notify ", service.stdout, re.M)), 20)
            self.assertTrue(app.running())
            app.stop()
            service.stop()


if __name__ == "__main__":
    harness.main()
