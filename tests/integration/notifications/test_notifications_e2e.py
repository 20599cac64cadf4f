"""The notification commands of the real program, called by a page through the page
bridge, with dunst as the desktop's notification service on the private session bus.
The page is the links driver page (tests/web/pages/links/driver.html): it runs the
calls of its query one after the other and reports each result."""
import json
import os
import re
import time
import unittest
import urllib.parse

import harness

DRIVER = "/links/driver.html"


def driver(env, *calls) -> str:
    target = env.web.url(DRIVER + "?" + urllib.parse.urlencode({"calls": json.dumps(list(calls))}))
    return "/scenario?" + urllib.parse.urlencode({"action": "navigate", "url": target})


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
            monitor = env.start(["dbus-monitor", "--session",
                                 "type=method_call,interface=org.freedesktop.Notifications"])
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
            notify = text[text.index("member=Notify"):text.index("member=CloseNotification")]
            program = os.path.basename(harness.program())
            self.assertEqual(re.findall(r'^\s+(string|uint32|int32) "?([^"\n]*)"?$', notify, re.M), [
                ("string", program), ("uint32", "0"), ("string", program),
                ("string", "Hello"), ("string", "from the page"), ("int32", "-1")])
            self.assertEqual(text.count("member=Notify"), 1)
            self.assertTrue(app.running())
            app.stop()
            monitor.stop()


if __name__ == "__main__":
    harness.main()
