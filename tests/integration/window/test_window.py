"""The window and web-view command sets end to end. window_e2e_test (a real web view
with the page bridge, calling the commands from pages of the local HTTPS test web
application) runs in groups, each under the display and bus it needs; the real program
answers is_visible while it starts hidden and after the tray's "open"."""
import json
import os
import time
import unittest
import urllib.parse
from pathlib import Path

import harness
import x11

HERE = Path(__file__).resolve().parent
FAKE_PORTAL = str(HERE / "fake_portal.py")
PANEL = str(HERE.parent / "tray" / "panel.py")
DRIVER = "/links/driver.html"
NO_LOCALE = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None, "LANGUAGE": None}


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s")
        time.sleep(0.05)


class WindowCommands(unittest.TestCase):
    def run_group(self, env, group, extra_env=None, timeout=300):
        result = env.run([harness.tool("window-e2e-test"), "--gtest_color=no",
                          f"--gtest_filter={group}"], env=extra_env, timeout=timeout)
        print(result.stdout[-20000:])
        if result.returncode != 0:
            print(result.stderr[-5000:])
        self.assertEqual(result.returncode, 0, f"{group} failed")
        self.assertNotIn("[  PASSED  ] 0 tests", result.stdout)

    def start_portal(self, env, mode):
        portal = env.start([harness.SYSTEM_PYTHON, FAKE_PORTAL, mode])
        portal.wait_for_output(r"^ready$", timeout=30)
        return portal

    def test_x11_with_a_window_manager(self):
        with harness.TestEnv(web=True) as env:
            x11.start_openbox(env)
            # No service owns the portal's name on this bus.
            self.run_group(env, "WindowSet.*:WebviewSet.*:ThemeWithoutPortal.*")

            portal = self.start_portal(env, "dark")
            self.run_group(env, "ThemeWithDarkPortal.*")
            self.assertIn("call org.freedesktop.appearance color-scheme", portal.stdout)
            portal.stop()

            portal = self.start_portal(env, "silent")
            self.run_group(env, "ThemeWithSilentPortal.*")
            self.assertIn("call org.freedesktop.appearance color-scheme", portal.stdout)
            portal.stop()

    def test_scale_factor_two(self):
        with harness.TestEnv(web=True) as env:
            self.run_group(env, "Scale.*", extra_env={"GDK_SCALE": "2"})

    def test_wayland(self):
        with harness.TestEnv(web=True, display=False) as env:
            socket = "pelorin-weston"
            env.start(["weston", "--backend=headless-backend.so", f"--socket={socket}",
                       "--width=1600", "--height=1200", "--idle-time=0"])
            wait_until(lambda: (env.runtime_dir / socket).exists(), 30,
                       "weston did not open its socket")
            self.run_group(env, "Wayland.*", extra_env={
                "WAYLAND_DISPLAY": socket, "GDK_BACKEND": "wayland", "DISPLAY": None})

    def test_program_started_hidden_then_opened_from_the_tray(self):
        with harness.TestEnv(web=True) as env:
            calls = [["plugin:window|is_visible", {}], ["plugin:window|title", {"label": "main"}]]
            target = env.web.url(DRIVER + "?" + urllib.parse.urlencode({"calls": json.dumps(calls)}))
            env.web.set_root("/scenario?" + urllib.parse.urlencode({"action": "navigate",
                                                                    "url": target}))
            app = env.start([harness.program(), "--hidden"], env=NO_LOCALE)
            env.web.wait_for_report({"event": "ready"}, timeout=120)
            self.assertEqual(self.results(env), [("plugin:window|is_visible", False),
                                                 ("plugin:window|title", "Pelorin")])

            item = f"/org/ayatana/NotificationItem/trayicon_tray_app_{app.pid}_1"
            done = env.run([harness.SYSTEM_PYTHON, PANEL, str(app.pid), item, "Open Pelorin"],
                           timeout=180)
            self.assertEqual(done.returncode, 0, done.stderr)
            x11.wait_for_window(env.environment(), "Pelorin", visible_only=True, timeout=30)

            # A link that makes the page ask again (a second launch forwards it).
            link = "pelorin://run?" + urllib.parse.urlencode(
                {"calls": json.dumps([["plugin:window|is_visible", {"label": ""}]])})
            second = env.run([harness.program(), link], timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr[-3000:])
            wait_until(lambda: self.results(env, link), 30, "no answer to the forwarded call")
            self.assertEqual(self.results(env, link), [("plugin:window|is_visible", True)])
            self.assertTrue(app.running())
            app.stop()

    @staticmethod
    def results(env, via=None):
        found = [r["data"] for r in env.web.reports({"event": "result"})
                 if r["data"].get("via") == via]
        return [(r["cmd"], r["ok"] if "error" not in r else {"error": r["error"]})
                for r in sorted(found, key=lambda r: r["step"])]


if __name__ == "__main__":
    harness.main()
