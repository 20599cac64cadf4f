"""The page API `__SHELL__` of the real program, end to end: the page of the local HTTPS
web application in the window "main" calls it (tests/web/pages/page_api/driver.html)
and reports each result; the desktop's notification service (dunst, started on demand
by the private session bus) shows the notification it sends; a second launch with a
link delivers through deepLink.onOpenUrl."""
import json
import time
import unittest
import urllib.parse

import harness

DRIVER = "/page_api/driver.html"
ACL = " not allowed by ACL"


class PageApiEndToEnd(unittest.TestCase):
    def test_the_page_calls_the_shell_through_the_page_api(self):
        with harness.TestEnv(web=True) as env:
            monitor = env.start(["dbus-monitor", "--session",
                                 "type=method_call,interface=org.freedesktop.Notifications,member=Notify"])
            env.web.set_root("/scenario?" + urllib.parse.urlencode(
                {"action": "navigate", "url": env.web.url(DRIVER)}))
            app = env.start([harness.program()])
            deadline = time.monotonic() + 90
            while not env.web.reports({"event": "listening"}):
                if not app.running():
                    self.fail(f"the program ended: {app.process.poll()}\n{app.stderr[-3000:]}")
                if env.web.reports({"event": "no-page-api"}) or env.web.reports({"event": "listen-failed"}):
                    tail = "".join(json.dumps(e) + "\n" for e in env.web.log()[-10:])
                    self.fail(f"the page API is missing or cannot listen:\n{tail}")
                self.assertLess(time.monotonic(), deadline, "the driver page did not start listening")
                time.sleep(0.05)

            results = {r["data"]["step"]: r["data"] for r in env.web.reports({"event": "result"})}
            print(json.dumps(results, indent=1))
            self.assertEqual(results["app.getVersion"].get("ok"), "0.1.1")
            self.assertEqual(results["opener.openUrl"].get("error"), "Command plugin:opener|open_url" + ACL)
            self.assertEqual(results["deepLink.unregister"].get("error"),
                             "Command plugin:deep-link|unregister" + ACL)
            self.assertEqual(results["core.requestPermissions"].get("error"),
                             "Command plugin:notification|request_permissions" + ACL)
            # Granted: whatever the notification set makes of it, the access check lets it by.
            check = results["core.checkPermissions"]
            self.assertNotIn(ACL, check.get("error", ""), check)
            # The first key reaches the application set, which has no such command; the
            # second try uses the key that no grant allows.
            self.assertEqual(results["app.onBackButtonPress"].get("error"),
                             "Command plugin:app|registerListener" + ACL)
            self.assertIn("ok", results["notification.sendNotification"])

            notify = monitor.wait_for_output(r'^\s+string "Hi"$', timeout=30)
            self.assertIsNotNone(notify)

            link = "pelorin://page-api/open?x=1"
            second = env.run([harness.program(), link], timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr[-3000:])
            delivered = env.web.wait_for_report({"event": "open-url"}, timeout=30)
            self.assertEqual(delivered["data"]["urls"], [link])
            self.assertTrue(app.running())
            app.stop()
            monitor.stop()


if __name__ == "__main__":
    harness.main()
