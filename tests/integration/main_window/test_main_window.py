"""The window "main" of the real program against the local HTTPS web application:
its user agent, size limits, hidden start and close-to-tray; a start with standard
descriptors closed; where the login is kept when the XDG folders are relative."""
import time
import unittest
from pathlib import Path

import harness
import x11

USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) PelorinDesktop/0.1.1")
# The shell's redirection that closes each standard descriptor.
CLOSE = {0: "<&-", 1: ">&-", 2: "2>&-"}
# What the storage page keeps in its cookie and local storage.
LOGIN = b"kept-by-the-data-folder"


def files_holding(folder, data):
    return [p for p in Path(folder).rglob("*") if p.is_file() and data in p.read_bytes()]


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.env = harness.TestEnv(web=True).__enter__()
        self.addCleanup(self.env.close)
        self.x = self.env.environment()

    def start(self, *args):
        app = self.env.start([harness.program(), *args])
        return app

    def test_first_request_carries_the_user_agent_and_window_opens_at_its_size(self):
        app = self.start()
        try:
            # The first web process of a fresh session can be slow on a loaded machine.
            request = self.env.web.wait_for_request({"path": "/"}, timeout=90)
        except harness.HarnessError:
            self.fail(f"no request; running={app.running()} stderr={app.stderr[-2000:]}")
        self.assertEqual(request["user_agent"], USER_AGENT)
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True)
        self.assertEqual(x11.map_state(self.x, window), "IsViewable")
        self.assertEqual(x11.size(self.x, window), (1280, 860))
        hints = x11.normal_hints(self.x, window)
        self.assertIn("minimum size: 400 by 500", hints)
        self.assertNotIn("maximum size", hints)
        self.assertTrue(app.running())

    def test_hidden_start_loads_the_page_without_showing_the_window(self):
        # The argument rule itself is unit-tested; here one start of each outcome.
        rows = [
            # (arguments, shown)
            (["--hidden"], False),
            (["--Hidden"], True),
        ]
        for args, shown in rows:
            with self.subTest(args=args):
                seen = len(self.env.web.requests({"path": "/"}))
                app = self.start(*args)
                deadline = time.monotonic() + 90
                while len(self.env.web.requests({"path": "/"})) == seen:
                    self.assertLess(time.monotonic(), deadline, "the page was not requested")
                    time.sleep(0.1)
                window = x11.wait_for_window(self.x, "Pelorin")
                time.sleep(0.5)
                self.assertEqual(x11.map_state(self.x, window) == "IsViewable", shown)
                self.assertTrue(app.running())
                app.stop()

    def wait_until_hidden(self, window):
        deadline = time.monotonic() + 10
        while x11.map_state(self.x, window) == "IsViewable" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertNotEqual(x11.map_state(self.x, window), "IsViewable")

    def test_a_start_with_standard_descriptors_closed_shows_its_window_and_takes_forwards(self):
        # A closed descriptor would go to the first thing the program opens, the X
        # connection, and the first message written to it would break the X stream.
        # Messages come early here: the accessibility bridge warns on standard error
        # that its bus cannot be reached, and GLib's debug messages go to standard
        # output.
        chatty = {"NO_AT_BRIDGE": None, "G_MESSAGES_DEBUG": "all",
                  "AT_SPI_BUS_ADDRESS": f"unix:path={self.env.tmp / 'no-accessibility-bus'}"}
        for closed in ([0], [1], [2], [0, 1, 2]):
            with self.subTest(closed=closed):
                redirections = " ".join(CLOSE[fd] for fd in closed)
                argv = ["sh", "-c", f'exec "$@" {redirections}', "sh", harness.program()]
                seen = len(self.env.web.requests({"path": "/"}))
                app = self.env.start(argv, env=chatty)
                window = x11.wait_for_window(self.x, "Pelorin", visible_only=True, timeout=90)
                deadline = time.monotonic() + 90
                while len(self.env.web.requests({"path": "/"})) == seen:
                    self.assertLess(time.monotonic(), deadline, "the page was not requested")
                    time.sleep(0.1)
                # Hidden, then shown again by a second launch started the same way: the
                # first instance still answers.
                x11.send_close_request(self.x["DISPLAY"], window)
                self.wait_until_hidden(window)
                second = self.env.run(argv, env=chatty, timeout=60)
                self.assertEqual(second.returncode, 0)
                self.assertEqual(x11.wait_for_window(self.x, "Pelorin", visible_only=True),
                                 window)
                self.assertTrue(app.running())
            # Also after a failed row: the next one must not forward to this instance.
            app.stop()

    def test_relative_data_and_cache_folders_are_ignored(self):
        # Started from a folder of its own with relative XDG folders, the program keeps
        # the login in the data folder under the home folder, and nothing of it, of the
        # web engine's processes or of the graphics library appears beside the folder
        # it started in.
        started_in = self.env.tmp / "started-here"
        started_in.mkdir()
        data = Path(self.env.env["HOME"]) / ".local" / "share" / "app.pelorin.desktop"
        self.env.web.set_root("/main_window/storage.html")
        app = self.env.start([harness.program()], cwd=started_in,
                             env={"XDG_DATA_HOME": "reldata", "XDG_CACHE_HOME": "relcache",
                                  "XDG_STATE_HOME": "relstate"})
        report = self.env.web.wait_for_report({"event": "stored"}, timeout=90)
        self.assertIn(LOGIN.decode(), report["data"]["cookie"])
        deadline = time.monotonic() + 60
        while not (data.is_dir() and files_holding(data, LOGIN)):
            self.assertEqual(sorted(p.name for p in started_in.iterdir()), [])
            self.assertLess(time.monotonic(), deadline, f"no login in {data}")
            time.sleep(0.2)
        self.assertTrue(app.running())
        app.stop()
        self.assertEqual(sorted(p.name for p in started_in.iterdir()), [])

    def test_close_request_hides_the_window_and_the_program_keeps_running(self):
        app = self.start()
        window = x11.wait_for_window(self.x, "Pelorin", visible_only=True)
        x11.send_close_request(self.x["DISPLAY"], window)
        deadline = time.monotonic() + 10
        while x11.map_state(self.x, window) == "IsViewable" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertNotEqual(x11.map_state(self.x, window), "IsViewable")
        time.sleep(0.5)
        self.assertTrue(app.running())
        self.assertEqual(x11.find_windows(self.x, "Pelorin"), [window])


if __name__ == "__main__":
    harness.main()
