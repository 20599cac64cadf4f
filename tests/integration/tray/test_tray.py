"""The tray icon of the real program, its exported menu clicked as a panel would: the
labels after the locale, "open" showing the hidden window, "quit" ending the program
with status 0, and the icon's PNG file."""
import json
import os
import struct
import time
import unittest
from pathlib import Path

import harness
import x11

PANEL = str(Path(__file__).resolve().parent / "panel.py")
NO_LOCALE = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None, "LANGUAGE": None}


class Tray(unittest.TestCase):
    def setUp(self):
        self.env = harness.TestEnv(web=True).__enter__()
        self.addCleanup(self.env.close)
        self.x = self.env.environment()

    def click(self, app, label=None):
        """Clicks the labelled entry of the program's tray menu as a panel would;
        returns what the panel saw of the item."""
        item = f"/org/ayatana/NotificationItem/trayicon_tray_app_{app.pid}_1"
        argv = [harness.SYSTEM_PYTHON, PANEL, str(app.pid), item]
        done = self.env.run(argv + ([label] if label is not None else []), timeout=180)
        if done.returncode != 0:
            self.fail(f"panel: {done.stderr}\nrunning={app.running()} "
                      f"stderr={app.stderr[-2000:]}")
        return json.loads(done.stdout.strip().splitlines()[-1])

    def start(self, locale, *args):
        return self.env.start([harness.program(), *args], env={**NO_LOCALE, **locale})

    def test_menu_labels_follow_the_locale_and_quit_ends_with_status_0(self):
        rows = [
            # (locale, open label, quit label)
            ({"LANG": "nl_NL.UTF-8"}, "Pelorin openen", "Afsluiten"),
            ({"LC_ALL": "C", "LANG": "nl_NL.UTF-8"}, "Open Pelorin", "Quit"),
            ({"LANGUAGE": "nl:en"}, "Pelorin openen", "Afsluiten"),
            ({}, "Open Pelorin", "Quit"),
        ]
        for locale, open_label, quit_label in rows:
            with self.subTest(locale=locale):
                app = self.start(locale, "--hidden")
                report = self.click(app, quit_label)
                self.assertEqual([e["label"] for e in report["entries"]],
                                 [open_label, quit_label])
                for entry in report["entries"]:
                    # Plain enabled text items: no check mark, shortcut or icon.
                    self.assertIn(entry["enabled"], (None, True))
                    self.assertIn(entry["visible"], (None, True))
                    self.assertIn(entry["type"], (None, "standard"))
                    self.assertIn(entry["toggle-type"], (None, ""))
                    self.assertIsNone(entry["shortcut"])
                    self.assertIsNone(entry["icon-name"])
                self.assertEqual(report["status"], "Active")
                self.assertEqual(app.wait(timeout=20), 0)
                app.stop()

    def test_open_shows_the_hidden_window(self):
        app = self.start({}, "--hidden")
        self.click(app, "Open Pelorin")
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=30)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.assertTrue(app.running())

    def test_open_brings_back_a_window_closed_to_the_tray(self):
        app = self.start({})
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=180)
        x11.send_close_request(self.x["DISPLAY"], window)
        deadline = time.monotonic() + 10
        while x11.map_state(self.x, window) == "IsViewable" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertNotEqual(x11.map_state(self.x, window), "IsViewable")
        self.click(app, "Open Pelorin")
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=30)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.assertTrue(app.running())

    def test_icon_is_a_png_of_the_window_icon_in_the_runtime_dir(self):
        app = self.start({}, "--hidden")
        report = self.click(app)
        folder = Path(self.env.env["XDG_RUNTIME_DIR"]).resolve() / "trayicon" / \
            f"trayicon-{app.pid}-2"
        icon = folder / f"trayicon-{app.pid}-1-0.png"
        self.assertEqual(report["icon_name"], str(icon))
        self.assertEqual(report["icon_theme_path"], str(folder))
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        data = icon.read_bytes()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        self.assertEqual((width, height, depth, colour), (32, 32, 8, 6))
        self.assertTrue(app.running())


if __name__ == "__main__":
    harness.main()
