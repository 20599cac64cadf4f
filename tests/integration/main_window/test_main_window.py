"""The window "main" of the real program against the local HTTPS web application:
its user agent, size limits, hidden start and close-to-tray; a start with standard
descriptors closed; where the login is kept when the XDG folders or HOME are relative
or empty; a start while the web application's server is down."""
import contextlib
import os
import subprocess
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


@contextlib.contextmanager
def password_database_home(tmp, home):
    """This user's entry in the password database names `home` as the home folder
    (or none, for an empty text), for as long as the block runs: a copy of /etc/passwd
    mounted over it in the test's own mount namespace."""
    uid = str(os.getuid())
    lines = []
    for line in Path("/etc/passwd").read_text().splitlines():
        fields = line.split(":")
        if len(fields) >= 7 and fields[2] == uid:
            fields[5] = home
        lines.append(":".join(fields))
    copy = Path(tmp) / "passwd"
    copy.write_text("\n".join(lines) + "\n")
    subprocess.run(["mount", "--bind", str(copy), "/etc/passwd"], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "/etc/passwd"], check=True)


ROOT_ENTRIES = (".config", ".local", ".cache", ".pki")


class HomeFolder(unittest.TestCase):
    """HOME empty or relative: the password database's home is the home of the whole
    program, of the web engine's processes and of the desktop's tools alike."""

    def test_an_empty_or_relative_home_gives_way_to_the_password_databases(self):
        with harness.TestEnv(web=True) as env:
            env.web.set_root("/main_window/storage.html")
            home = env.tmp / "password-home"
            home.mkdir()
            # Only HOME says where the home is: no XDG folder of the session's.
            unset = {name: None for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "XDG_CACHE_HOME", "XDG_STATE_HOME")}
            root_before = {name: os.path.lexists("/" + name) for name in ROOT_ENTRIES}
            with password_database_home(env.tmp, str(home)):
                for given in ("", "rel/dir"):
                    with self.subTest(HOME=given):
                        started_in = env.tmp / f"started-in-{len(given)}"
                        started_in.mkdir()
                        seen = len(env.web.reports({"event": "stored"}))
                        app = env.start([harness.program()], cwd=started_in,
                                        env={**unset, "HOME": given})
                        deadline = time.monotonic() + 90
                        while len(env.web.reports({"event": "stored"})) == seen:
                            self.assertTrue(app.running(), app.stderr[-2000:])
                            self.assertLess(time.monotonic(), deadline, "the page did not load")
                            time.sleep(0.1)
                        data = home / ".local" / "share" / "app.pelorin.desktop"
                        while not (data.is_dir() and files_holding(data, LOGIN)):
                            self.assertLess(time.monotonic(), deadline, f"no login in {data}")
                            time.sleep(0.2)
                        app.stop()
                        self.assertEqual(sorted(p.name for p in started_in.iterdir()), [])
                        entry = (home / ".local" / "share" / "applications" /
                                 f"{Path(harness.program()).name}-handler.desktop")
                        self.assertTrue(entry.is_file())
                        self.assertIn("x-scheme-handler/pelorin=",
                                      (home / ".config" / "mimeapps.list").read_text())
                        self.assertTrue((home / ".cache" / "app.pelorin.desktop").is_dir())
            self.assertEqual({name: os.path.lexists("/" + name) for name in ROOT_ENTRIES},
                             root_before)

    def test_without_any_home_the_program_stops_naming_home(self):
        with harness.TestEnv() as env:
            started_in = env.tmp / "started-here"
            started_in.mkdir()
            with password_database_home(env.tmp, ""):
                for given in (None, "", "rel/dir"):
                    with self.subTest(HOME=given):
                        done = env.run([harness.program()], cwd=started_in,
                                       env={"HOME": given, "XDG_DATA_HOME": None})
                        self.assertEqual(done.returncode, 101)
                        self.assertIn("HOME", done.stderr)
                        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                        self.assertEqual(sorted(p.name for p in started_in.iterdir()), [])


def attempts(times, gap=0.5):
    """Connection times grouped into the program's attempts: the engine may open more
    than one connection for one load."""
    groups = []
    for t in times:
        if not groups or t - groups[-1][-1] > gap:
            groups.append([t])
        else:
            groups[-1].append(t)
    return [group[0] for group in groups]


def gaps_between(times):
    made = attempts(times)
    return [later - earlier for earlier, later in zip(made, made[1:])]


class StartedOffline(unittest.TestCase):
    """A start while the web application cannot be reached, as at a login before the
    network is up: the program loads it again by itself once it can."""

    def test_the_page_is_requested_soon_after_the_server_comes_up(self):
        with harness.TestEnv(web=False) as env:
            started = time.monotonic()
            app = env.start([harness.program()])
            # Connections are refused until the server starts, 8 s after the program.
            time.sleep(max(0.0, started + 8 - time.monotonic()))
            self.assertTrue(app.running(), app.stderr[-2000:])
            env.start_web()
            up = time.monotonic()
            request = env.web.wait_for_request({"path": "/"}, timeout=60)
            # Attempts come at most 10 s apart; the bound leaves room for a slow machine.
            print(f"page requested {request['time'] - up:.1f} s after the server came up",
                  flush=True)
            self.assertLess(request["time"] - up, 45)
            self.assertTrue(app.running())

    def test_attempts_slow_down_and_bringing_the_window_forward_tries_at_once(self):
        with harness.TestEnv(web=False) as env:
            listener = harness.ResettingListener()
            self.addCleanup(listener.stop)
            app = env.start([harness.program()])
            # After the first load the attempts come 1, 2, 4 and 8 s apart, and from then
            # on every 10 s. (The engine may also connect once as a load starts, before
            # its web process is ready: the earliest gap may be of that.)
            deadline = time.monotonic() + 90
            while not any(gap > 7.7 for gap in gaps_between(listener.connection_times())):
                self.assertTrue(app.running(), app.stderr[-2000:])
                self.assertLess(time.monotonic(), deadline,
                                f"attempts: {listener.connection_times()}")
                time.sleep(0.05)
            made = attempts(listener.connection_times())
            gaps = gaps_between(listener.connection_times())
            print("gaps between attempts: " + ", ".join(f"{g:.2f} s" for g in gaps), flush=True)
            # Never sooner than planned, and never two at once (a slow machine only makes
            # them later).
            self.assertGreaterEqual(len(gaps), 4, gaps)
            for gap, planned in zip(gaps[-4:], (1, 2, 4, 8)):
                self.assertGreater(gap, planned - 0.3, gaps)
            # A second launch with a link: the running instance shows its window, and
            # the page is tried again at once rather than 10 s after the last attempt.
            # (Not while that attempt is still under way: one at a time. It fails within
            # milliseconds of its connection.)
            time.sleep(1.0)
            second = env.run([harness.program(), "pelorin://open/after-failure"])
            self.assertEqual(second.returncode, 0)
            deadline = time.monotonic() + 30
            while not (following := [t for t in attempts(listener.connection_times())
                                     if t > made[-1]]):
                self.assertLess(time.monotonic(), deadline, "no attempt after the launch")
                time.sleep(0.05)
            print(f"attempt {following[0] - made[-1]:.2f} s after the last planned one",
                  flush=True)
            self.assertLess(following[0] - made[-1], 9.0)
            self.assertTrue(app.running())


if __name__ == "__main__":
    harness.main()
