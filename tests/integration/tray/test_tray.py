"""The tray icon of the real program, its exported menu clicked as a panel would: the
labels after the locale, "open" showing the hidden window, "quit" ending the program
with status 0, an item id the menu does not have doing nothing, and the icon's PNG
file. Then its failures: an icon file that cannot be written ends the start with
"tray icon error: ", and a desktop without the indicator library gets the window
shown, one line on standard error and a close button that ends the program, while the
page's own items "open" and "quit" still act."""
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

    def test_an_item_id_the_menu_does_not_have_does_nothing(self):
        app = self.start({}, "--hidden")
        report = self.click(app, "#9999")
        self.assertEqual(len(report["entries"]), 2)
        # The click has been handled once the next one is: the menu still works, and
        # the window stayed hidden until "open".
        self.click(app, "Open Pelorin")
        x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=30)
        self.assertTrue(app.running())
        self.click(app, "Quit")
        self.assertEqual(app.wait(timeout=20), 0)

    def test_an_icon_file_that_cannot_be_written_ends_the_start_with_the_tray_error(self):
        # A runtime folder that is a file: no folder for the icon can be made in it.
        blocker = Path(self.env.tmp) / "runtime-is-a-file"
        blocker.write_text("")
        app = self.env.start([harness.program(), "--hidden"],
                             env={**NO_LOCALE, "XDG_RUNTIME_DIR": str(blocker)})
        status = app.wait(timeout=180)
        self.assertNotEqual(status, 0)
        self.assertRegex(app.stderr, r"Failed to setup app: error encountered during setup "
                                     r"hook: tray icon error: \S")

    def start_without_the_indicator_library(self):
        # Every library name the program may load is made unloadable in a mount
        # namespace of the program's own; the host keeps its files.
        libraries = sorted({os.path.realpath(p) for p in
                            Path("/usr/lib").rglob("lib*appindicator3.so*")})
        self.assertTrue(libraries)
        hide = " && ".join(f"mount --bind /dev/null {library}" for library in libraries)
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'{hide} && exec "$@"', "sh", harness.program(), "--hidden"]
        return self.env.start(argv, env=NO_LOCALE)

    def test_without_the_indicator_library_the_window_is_shown_and_closing_it_quits(self):
        app = self.start_without_the_indicator_library()
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=180)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.assertTrue(app.running())
        # No tray could bring a hidden window back: the close button ends the program.
        x11.send_close_request(self.x["DISPLAY"], window)
        self.assertEqual(app.wait(timeout=30), 0, app.stderr)
        lines = [line for line in app.stderr.splitlines() if "appindicator" in line]
        self.assertEqual(len(lines), 1, app.stderr)

    def test_without_the_indicator_library_page_items_open_and_quit_still_act(self):
        # The tray's handler hears every menu of the program, so the page's items "open"
        # and "quit" of a menu bar, chosen by their accelerators, act without a tray.
        self.env.web.set_root("/menu/window_menu.html")
        app = self.start_without_the_indicator_library()
        self.env.web.wait_for_report({"event": "ready"}, timeout=180)
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=60)
        x11._run(self.x, "xdotool", "windowfocus", "--sync", str(window))
        x11._run(self.x, "xdotool", "key", "--clearmodifiers", "ctrl+o")
        self.env.web.wait_for_report({"event": "activated", "id": "open"}, timeout=30)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.assertTrue(app.running())
        x11._run(self.x, "xdotool", "key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    harness.main()
