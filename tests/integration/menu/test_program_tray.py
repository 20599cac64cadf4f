"""The real program's own tray given a page's menu: the page (tests/web/pages/menu/
tray.html) finds the program's tray by its identifier and puts its own items "open"
and "quit" into it; a panel clicks them over com.canonical.dbusmenu. "open" shows the
hidden window and reaches the page's handler; "quit" ends the program with status 0."""
import json
import unittest
from pathlib import Path

import harness
import x11

PANEL = str(Path(__file__).resolve().parents[1] / "tray" / "panel.py")


class ProgramTray(unittest.TestCase):
    def setUp(self):
        self.env = harness.TestEnv(web=True).__enter__()
        self.addCleanup(self.env.close)
        self.x = self.env.environment()

    def click(self, app, label=None):
        item = f"/org/ayatana/NotificationItem/trayicon_tray_app_{app.pid}_1"
        done = self.env.run([harness.SYSTEM_PYTHON, PANEL, str(app.pid), item] +
                            ([label] if label else []), timeout=180)
        if done.returncode != 0:
            self.fail(f"panel: {done.stderr}\nrunning={app.running()} stderr={app.stderr[-2000:]}")
        return json.loads(done.stdout.strip().splitlines()[-1])

    def start(self):
        self.env.web.set_root("/menu/tray.html")
        app = self.env.start([harness.program(), "--hidden"],
                             env={"LC_ALL": None, "LC_MESSAGES": None, "LANG": None, "LANGUAGE": None})
        report = self.env.web.wait_for_report({"event": "ready"}, timeout=180)
        self.assertEqual(report["data"].get("tray"), f"{app.pid}-1", report)
        return app

    def test_page_items_in_the_programs_tray_open_and_quit(self):
        app = self.start()
        seen = self.click(app, "Page open")
        self.assertEqual([e["label"] for e in seen["entries"]], ["Page open", "Page quit"])
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=60)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.env.web.wait_for_report({"event": "activated", "id": "open"}, timeout=30)
        self.assertTrue(app.running())

        self.click(app, "Page quit")
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    harness.main()
