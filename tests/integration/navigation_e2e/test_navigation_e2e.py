"""What the real program lets load in its window and what it hands to the desktop,
against the local HTTPS web application: top-level navigations, frames, window.open,
and downloads (their names in the download folder, opened through a recording
xdg-open or shown through a recorder that plays the file manager on a private bus).

One program start per group: each page walks through its steps and hands over to the
next scenario page, so the whole group runs in one window."""
import json
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.parse
from pathlib import Path

import harness

# Plays org.freedesktop.FileManager1 and the portal on the bus and logs every call.
BUS_RECORDER = harness.REPO_DIR / "tests" / "unit" / "desktop" / "bus_recorder.py"

# CI runs many sessions side by side: a first start there has been measured at 20 to
# 30 s from exec to the page's first request (5 s on a quiet machine), every step of
# it slowed alike. One start, and a wait that such a machine stays well inside.
FIRST_LOAD_WAIT = 120.0
WAIT = 60.0


def process_states(app):
    """The program's processes and what each waits in, for a failure message."""
    lines = []
    for pid in [app.pid] + harness.descendants(app.pid):
        try:
            command = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ")
            state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
            wchan = Path(f"/proc/{pid}/wchan").read_text()
        except OSError:
            continue
        lines.append(f"{pid} {state} {wchan} {command.decode(errors='replace')[:120]}\n")
    try:
        stacks = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex",
                                 "thread apply all bt 25"], capture_output=True, text=True,
                                timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        stacks = "(no stacks)"
    return "".join(lines) + "stacks:\n" + stacks[-12000:] + "\n"


def is_download(path):
    """Whether the file holds what the web application sends as a download."""
    if not path.is_file():
        return False
    try:
        with open(path, "rb") as f:
            return f.read(21) == b"pelorin test download"
    except OSError:  # gone meanwhile, or not ours to read
        return False


class Session(unittest.TestCase):
    def session(self, **options):
        env = harness.TestEnv(web=True, user_dirs={"DOWNLOAD": "$HOME/Downloads"},
                              **options)
        env.__enter__()
        self.addCleanup(env.close)
        env.commands.add("xdg-open")
        return env

    def start(self, env, first_page, wrapper=()):
        env.web.set_root(first_page)
        app = env.start([*wrapper, harness.program()])
        self.addCleanup(app.stop)
        deadline = time.monotonic() + FIRST_LOAD_WAIT
        while not env.web.requests({"path": "/"}):
            if not app.running():
                self.fail(f"the program ended before it asked for its page: "
                          f"{app.process.poll()}\n--- program stderr\n{app.stderr[-3000:]}")
            if time.monotonic() > deadline:
                self.fail(f"the program never asked for its page\n{process_states(app)}"
                          f"--- program stderr\n{app.stderr[-3000:]}")
            time.sleep(0.05)
        return app

    def wait_for_report(self, env, app, predicate):
        try:
            return env.web.wait_for_report(predicate, timeout=WAIT)
        except harness.HarnessError as e:
            self.fail(f"{e}\nprogram running: {app.running()}\n"
                      f"commands called: {env.commands.calls()}\n"
                      f"--- program stderr\n{app.stderr[-3000:]}")

    def wait_for_request_or_fail(self, env, app, predicate):
        try:
            return env.web.wait_for_request(predicate, timeout=WAIT)
        except harness.HarnessError as e:
            self.fail(f"{e}\nprogram running: {app.running()}\n"
                      f"--- program stderr\n{app.stderr[-3000:]}")

    def launched(self, env):
        return [call["argv"] for call in env.commands.calls("xdg-open")]

    def assert_launched_detached(self, env):
        for call in env.commands.calls("xdg-open"):
            with self.subTest(argv=call["argv"]):
                self.assertEqual(call["sid"], call["pid"], "launcher not in a session of its own")


def top_report(event, href):
    """Matches a report of the top-level document at `href`."""
    return lambda entry: (entry["data"].get("event") == event and
                          entry["data"].get("href") == href and
                          entry["data"].get("top") is True)


class TopLevelNavigation(Session):
    def test_only_the_web_application_loads_and_the_rest_goes_to_the_launcher(self):
        env = self.session()
        web = env.web
        app_origin = web.origin()
        rows = [
            # (case, address the page navigates to, argv the launcher gets)
            ("another host", web.url("/index.html?from=page", host=web.other_host),
             [web.url("/index.html?from=page", host=web.other_host)]),
            ("another port", web.url("/p", port=web.second_port),
             [web.url("/p", port=web.second_port)]),
            ("plain http", web.url("/p", scheme="http"), [web.url("/p", scheme="http")]),
            ("a subdomain", web.url("/p", host=web.sub_host), [web.url("/p", host=web.sub_host)]),
            ("the login path", app_origin + "/desktop-login", [app_origin + "/desktop-login"]),
            ("below the login path", app_origin + "/desktop-login/x",
             [app_origin + "/desktop-login/x"]),
            ("a longer name on the login path", app_origin + "/desktop-loginx",
             [app_origin + "/desktop-loginx"]),
            # The launcher gets the parsed and serialised address, not the page's text.
            ("an address written loosely",
             "HTTPS://" + web.other_host.upper() + ":443/a/./b/../c?q=1",
             ["https://" + web.other_host + "/a/c?q=1"]),
            ("mailto", "mailto:desk@example.com", ["mailto:desk@example.com"]),
        ]
        mail_link = "mailto:desk@example.com?subject=Hello%20there"
        window_opens = [web.url("/index.html", host=web.other_host),
                        app_origin + "/index.html?opened=1"]
        # Each scenario page loads through a same-origin navigation of the one before.
        # The pages navigate by script, without a user gesture: a second apart, so that
        # the program's bound on such launches lets each of them through.
        spaced = {"gap_ms": 1100}
        last = app_origin + "/Desktop-login"
        opens = web.scenario("window-open", *window_opens, next=last)
        # The web application's own origin with its default port written out.
        opens_with_port = f"https://{web.app_host}:{web.app_port}" + opens[len(app_origin):]
        clicks = web.scenario("click", mail_link, next=opens_with_port)
        first = web.scenario("navigate", *[row[1] for row in rows], next=clicks, **spaced)
        app = self.start(env, first)

        # The server has no page there: that the request arrives shows the navigation
        # was let through, as a cancelled one never reaches the server.
        self.wait_for_request_or_fail(env, app, {"path": "/Desktop-login"})

        # The first page is what "/" serves.
        for page in (app_origin + "/", clicks, opens):
            with self.subTest(page_stayed=page):
                self.assertTrue(env.web.reports(top_report("still-here", page)))
        self.assertEqual(self.launched(env), [row[2] for row in rows] + [[mail_link]])
        self.assert_launched_detached(env)
        for row in rows:
            with self.subTest(case=row[0]):
                host = urllib.parse.urlsplit(row[2][0]).netloc
                path = urllib.parse.urlsplit(row[2][0]).path
                fetched = env.web.requests(lambda e: (e["host"] == host and
                                                      e["path"].startswith(path) and
                                                      e["scheme"] == row[2][0].split(":")[0]))
                if row[0] != "mailto":
                    self.assertEqual(fetched, [], "the page left the window")

        results = [e["data"]["result"] for e in env.web.reports({"event": "window-open"})]
        self.assertEqual(results, ["null"] * len(window_opens))
        self.assertEqual(env.web.requests(lambda e: "opened=1" in e["path"]), [])
        self.assertEqual(env.web.requests(lambda e: e["host"] == web.other_host), [])
        self.assertTrue(app.running())


class Frames(Session):
    def test_frames_of_other_origins_go_to_the_launcher_and_local_documents_load(self):
        env = self.session()
        web = env.web
        app_origin = web.origin()
        other = web.url("/index.html?frame=1", host=web.other_host)
        rows = [
            # (case, frame address, launched)
            ("another origin", other, True),
            ("the login path", app_origin + "/desktop-login?frame=1", True),
            ("the login path with a capital letter", app_origin + "/Desktop-login?frame=1",
             False),
            ("about:blank", "about:blank", False),
            ("a data: document", web.reporting_data_url("data frame"), False),
        ]
        blob = web.scenario("blob")
        first = web.scenario("iframe", *[row[1] for row in rows], next=blob)
        app = self.start(env, first)

        blob_load = self.wait_for_report(
            env, app, lambda e: e["data"].get("event") == "load" and
            e["data"].get("href", "").startswith("blob:"))
        self.assertTrue(blob_load["data"]["top"])
        self.assertTrue(blob_load["data"]["href"].startswith("blob:" + app_origin + "/"))

        self.assertTrue(env.web.reports(top_report("still-here", app_origin + "/")))
        self.assertEqual(self.launched(env), [[row[1]] for row in rows if row[2]])
        self.assert_launched_detached(env)
        self.assertEqual(env.web.requests(lambda e: e["host"] == web.other_host), [])
        self.assertEqual(env.web.requests(
            lambda e: e["path"].startswith("/desktop-login")), [])
        self.assertEqual(len(env.web.requests({"path": "/Desktop-login?frame=1"})), 1)
        frame_loads = env.web.reports(lambda e: e["data"].get("event") == "load" and
                                      e["data"].get("top") is False)
        self.assertEqual([e["data"]["href"].split(",")[0] for e in frame_loads],
                         ["data:text/html;charset=utf-8"])
        self.assertTrue(env.web.reports({"event": "iframe-load", "url": "about:blank"}))
        self.assertTrue(app.running())


class Downloads(Session):
    def test_downloads_are_named_in_the_folder_and_opened_or_revealed(self):
        env = self.session(bus_config=harness.NO_ACTIVATION_BUS_CONFIG)
        bus_log = env.tmp / "file-manager-calls.log"
        bus_log.touch()
        recorder = env.start([harness.SYSTEM_PYTHON, str(BUS_RECORDER), "--log", str(bus_log)])
        recorder.wait_for_output(r"^ready$", timeout=WAIT)
        web = env.web
        downloads = Path(os.path.realpath(env.home / "Downloads"))
        rows = [
            # (case, download address, name in the download folder, "open" | "reveal")
            # Three addresses, one suggested name.
            ("first report", web.download_url("report.pdf", n=1), "report.pdf", "open"),
            ("second report", web.download_url("report.pdf", n=2), "report (1).pdf", "open"),
            ("third report", web.download_url("report.pdf", n=3), "report (2).pdf", "open"),
            ("upper-case exe", web.download_url("setup.EXE"), "setup.EXE", "reveal"),
            ("shell script", web.download_url("run.sh"), "run.sh", "reveal"),
            ("AppImage", web.download_url("tool.AppImage"), "tool.AppImage", "reveal"),
            ("save=1 after another pair", web.download_url("notes.txt", x="1", save="1"),
             "notes.txt", "reveal"),
            ("save written with escapes", web.url("/download?filename=plain.txt&%73ave=1"),
             "plain.txt", "reveal"),
            ("save=true does not count", web.download_url("keep.txt", save="true"),
             "keep.txt", "open"),
            ("an ordinary name with a space", web.download_url("my notes.txt"),
             "my notes.txt", "open"),
        ]
        # Names that try to leave the folder: what they become is the web view's
        # business; they must land directly in the download folder.
        escaping = [web.download_url("../../escape-up.txt"),
                    web.download_url("nested/dir/escape-down.txt")]
        addresses = [row[1] for row in rows] + escaping
        # Far enough apart that each download has finished before the next starts.
        app = self.start(env, web.scenario("navigate", *addresses, gap_ms=2000))

        self.wait_for_report(env, app, top_report("still-here", web.origin() + "/"))
        opened_count = sum(row[3] == "open" for row in rows) + len(escaping)
        revealed_count = sum(row[3] == "reveal" for row in rows)
        opened = [c["argv"] for c in
                  env.commands.wait_for_calls(opened_count, "xdg-open", timeout=WAIT)]
        revealed = self.wait_for_bus_calls(bus_log, revealed_count)

        by_content = {}
        for entry in downloads.iterdir():
            self.assertTrue(entry.is_file(), f"not a file: {entry}")
            by_content.setdefault(entry.read_bytes(), []).append(entry.name)
        for case, address, name, action in rows:
            with self.subTest(case=case):
                self.assertTrue((downloads / name).is_file(),
                                (sorted(os.listdir(downloads)),
                                 [e["path"] for e in env.web.requests(
                                     lambda e: e["path"].startswith("/download"))]))
                path = str(downloads / name)
                if action == "open":
                    self.assertIn([path], opened)
                else:
                    self.assertIn("file://" + urllib.parse.quote(path), revealed)
        self.assertEqual(len(opened), opened_count, opened)
        self.assertEqual(len(revealed), revealed_count, revealed)

        for address in escaping:
            suggested = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)["filename"][0]
            with self.subTest(name=suggested):
                content = f"pelorin test download {suggested}\n".encode()
                names = by_content.get(content, [])
                self.assertEqual(len(names), 1, sorted(os.listdir(downloads)))
                self.assertIn([str(downloads / names[0])], opened)
        strays = [str(p) for p in env.tmp.rglob("*")
                  if downloads not in p.resolve().parents and is_download(p)]
        self.assertEqual(strays, [])
        self.assert_launched_detached(env)
        self.assertTrue(app.running())

    def wait_for_bus_calls(self, log, count):
        """The file:// URIs of the ShowItems calls, once `count` calls arrived; every
        call must be exactly one item, no startup id, to the file manager."""
        calls = []
        deadline = harness.time.monotonic() + WAIT
        while harness.time.monotonic() < deadline:
            calls = [json.loads(line) for line in log.read_text().splitlines()]
            if len(calls) >= count:
                break
            harness.time.sleep(0.1)
        uris = []
        for call in calls:
            items, startup_id = call.pop("args")
            self.assertEqual(call, {
                "destination": "org.freedesktop.FileManager1",
                "path": "/org/freedesktop/FileManager1",
                "interface": "org.freedesktop.FileManager1",
                "method": "ShowItems",
                "signature": "(ass)",
                "fds": [],
            })
            self.assertEqual(len(items), 1, items)
            self.assertEqual(startup_id, "")
            uris += items
        return uris


def fill_up(folder):
    """Takes every block and then every inode left on the file system of `folder`."""
    fd = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 4096):
            pass
    except OSError:
        pass
    finally:
        os.close(fd)
    try:
        for number in range(100000):
            (folder / f"filler-{number}").touch()
    except OSError:
        pass


class DownloadFolders(Session):
    # Root (as the harness runs tests) writes to any folder whatever its mode; a user's
    # program cannot. The program runs without the capabilities that bypass the mode.
    AS_A_USER = ("setpriv", "--inh-caps", "-all",
                 "--bounding-set", "-dac_override,-dac_read_search", "--")

    def test_a_download_goes_only_to_a_name_claimed_in_the_download_folder(self):
        env = self.session()
        web = env.web
        home = Path(os.path.realpath(env.home))
        # The configured folder is missing until the first download makes it.
        downloads = home / "Downloads"
        downloads.rmdir()
        # One more folder, first full (a file system with no block and no inode left)
        # and holding a file of the user's, then empty and read-only.
        box = home / "Box"
        box.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=16", "tmpfs",
                        str(box)], check=True)
        self.addCleanup(subprocess.run, ["umount", "--lazy", str(box)], stderr=subprocess.DEVNULL)
        report = b"the user's report\n"
        (box / "report.pdf").write_bytes(report)
        fill_up(box)
        full_before = sorted(os.listdir(box))
        full_after = []
        partial = b"a partial file of the user's\n"

        def to(folder):
            (home / ".config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')

        def partial_file_beside_the_name():
            (downloads / "notes.txt.wkdownload").write_bytes(partial)

        def full_to_read_only():
            full_after.extend([sorted(os.listdir(box)), (box / "report.pdf").read_bytes()
                               if (box / "report.pdf").is_file() else None])
            subprocess.run(["umount", str(box)], check=True)
            box.chmod(0o555)

        # Cancelled downloads are held by the server until the program lets go of them,
        # so the test sees when each was decided.
        hold = {"hold_ms": int(WAIT * 1000 / 2)}
        rows = [
            # (case, download address, set-up before it, name it is stored as or None)
            ("a missing folder is made", web.download_url("made.txt"), lambda: None,
             "made.txt"),
            ("the engine's partial file of a name is left alone",
             web.download_url("notes.txt"), partial_file_beside_the_name, "notes (1).txt"),
            ("a full folder keeps the user's file", web.download_url("report.pdf", **hold),
             lambda: to(box), None),
            ("'..' in a read-only folder", web.download_url("..", **hold), full_to_read_only,
             None),
            ("'.' in a read-only folder", web.download_url(".", **hold), lambda: None, None),
        ]
        app = self.start(env, web.scenario("navigate", *[row[1] for row in rows], gate="step"),
                         wrapper=self.AS_A_USER)
        stored = 0
        for step, (case, address, set_up, name) in enumerate(rows):
            set_up()
            web.open_gate(f"step-{step}")
            if name is not None:
                stored += 1
                opened = env.commands.wait_for_calls(stored, "xdg-open", timeout=WAIT)
                self.assertEqual(len(opened), stored,
                                 f"{case}: nothing opened; the download folder: "
                                 f"{sorted(os.listdir(downloads)) if downloads.is_dir() else None}")
            else:
                with self.subTest(case=case):
                    self.assertEqual(self.wait_for_end_of_download(env, app, address),
                                     "abandoned", "the download went on")
        self.wait_for_report(env, app, {"event": "still-here"})

        self.assertEqual(self.launched(env), [[str(downloads / row[3])] for row in rows if row[3]])
        for case, address, set_up, name in rows:
            if name:
                with self.subTest(case=case):
                    self.assertTrue(is_download(downloads / name), sorted(os.listdir(downloads)))
        with self.subTest(folder="Downloads"):
            self.assertEqual(sorted(os.listdir(downloads)),
                             ["made.txt", "notes (1).txt", "notes.txt.wkdownload"])
            self.assertEqual((downloads / "notes.txt.wkdownload").read_bytes(), partial)
        with self.subTest(folder="full"):
            self.assertEqual(full_after, [full_before, report])
        with self.subTest(folder="read-only"):
            self.assertTrue(box.is_dir(), "the read-only folder is gone")
            self.assertEqual(oct(box.stat().st_mode & 0o777), "0o555", "not the user's folder")
            self.assertEqual(os.listdir(box), [])
        strays = [str(p) for p in env.tmp.rglob("*")
                  if downloads not in p.resolve().parents and is_download(p)]
        self.assertEqual(strays, [])
        self.assertTrue(app.running())

    def wait_for_end_of_download(self, env, app, address):
        """What the server logged for a held download: "abandoned" or "sent"."""
        path = address[len(env.web.origin()):]
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for entry in env.web.log():
                if entry["kind"] == "download" and entry["path"] == path:
                    return entry["outcome"]
            time.sleep(0.05)
        self.fail(f"the download of {path} never ended\nprogram running: {app.running()}\n"
                  f"--- program stderr\n{app.stderr[-3000:]}")


class UnhelpfulDesktop(Session):
    def test_a_hanging_launcher_and_no_file_manager_leave_the_window_working(self):
        env = self.session(bus_config=harness.NO_ACTIVATION_BUS_CONFIG)
        env.commands.add("xdg-open", hang=True)
        # A launcher still running after its grace time counts as started: the next
        # one in the chain must not be tried.
        env.commands.add("gio")
        bus_log = env.tmp / "portal-calls.log"
        bus_log.touch()
        recorder = env.start([harness.SYSTEM_PYTHON, str(BUS_RECORDER), "--log", str(bus_log),
                              "--file-manager", "absent"])
        recorder.wait_for_output(r"^ready$", timeout=WAIT)
        web = env.web
        downloads = Path(os.path.realpath(env.home / "Downloads"))
        elsewhere = web.url("/index.html?hang=1", host=web.other_host)
        steps = [elsewhere, web.download_url("setup.exe"), web.download_url("report.pdf")]
        app = self.start(env, web.scenario("navigate", *steps, gap_ms=2000))

        self.wait_for_report(env, app, top_report("still-here", web.origin() + "/"))
        calls = env.commands.wait_for_calls(2, "xdg-open", timeout=WAIT)
        self.assertEqual([c["argv"] for c in calls],
                         [[elsewhere], [str(downloads / "report.pdf")]])
        self.assertEqual(env.commands.calls("gio"), [])
        self.assert_launched_detached(env)

        deadline = harness.time.monotonic() + WAIT
        while not bus_log.read_text() and harness.time.monotonic() < deadline:
            harness.time.sleep(0.1)
        portal_calls = [json.loads(line) for line in bus_log.read_text().splitlines()]
        # The folder opens with the file's handle, as the portal expects.
        self.assertEqual(portal_calls, [{
            "destination": "org.freedesktop.portal.Desktop",
            "path": "/org/freedesktop/portal/desktop",
            "interface": "org.freedesktop.portal.OpenURI",
            "method": "OpenDirectory",
            "signature": "(sha{sv})",
            "args": ["", 0, {}],
            "fds": [str(downloads / "setup.exe")],
        }])
        self.assertEqual(env.web.requests(lambda e: e["host"] == web.other_host), [])
        self.assertTrue(app.running())


    def test_failures_of_the_launchers_and_the_file_manager_are_dropped_silently(self):
        env = self.session(bus_config=harness.NO_ACTIVATION_BUS_CONFIG)
        launchers = ["xdg-open", "gio", "gnome-open", "kde-open6", "kde-open5", "kde-open"]
        for name in launchers:
            env.commands.add(name, status=1)
        bus_log = env.tmp / "failing-calls.log"
        bus_log.touch()
        recorder = env.start([harness.SYSTEM_PYTHON, str(BUS_RECORDER), "--log", str(bus_log),
                              "--file-manager", "error", "--portal", "error"])
        recorder.wait_for_output(r"^ready$", timeout=WAIT)
        web = env.web
        elsewhere = web.url("/index.html?failing=1", host=web.other_host)
        steps = [web.download_url("setup.exe"), elsewhere, web.download_url("report.pdf")]
        app = self.start(env, web.scenario("navigate", *steps, gap_ms=2000))

        # Every launcher of the chain was tried, for the link and for the document.
        calls = env.commands.wait_for_calls(2 * len(launchers), timeout=WAIT)
        self.assertEqual([c["name"] for c in calls], launchers + launchers)
        deadline = harness.time.monotonic() + WAIT
        while len(bus_log.read_text().splitlines()) < 2 and harness.time.monotonic() < deadline:
            harness.time.sleep(0.1)
        self.assertEqual([json.loads(line)["method"] for line in bus_log.read_text().splitlines()],
                         ["ShowItems", "OpenDirectory"])
        # The page's last report comes well after the last launcher has ended.
        self.wait_for_report(env, app, top_report("still-here", web.origin() + "/"))
        self.assertTrue(app.running())
        app.stop()
        self.assertNotRegex(app.stderr, r"(?m)^\S+: .* failed: ", app.stderr)
        self.assertEqual(env.web.requests(lambda e: e["host"] == web.other_host), [])

    def test_a_file_manager_that_never_answers_leaves_the_window_working(self):
        env = self.session(bus_config=harness.NO_ACTIVATION_BUS_CONFIG)
        bus_log = env.tmp / "silent-calls.log"
        bus_log.touch()
        recorder = env.start([harness.SYSTEM_PYTHON, str(BUS_RECORDER), "--log", str(bus_log),
                              "--file-manager", "silent", "--portal", "ok", "--times"])
        recorder.wait_for_output(r"^ready$", timeout=WAIT)
        web = env.web
        downloads = Path(os.path.realpath(env.home / "Downloads"))
        # The window decides every navigation on its main loop: the next page can only
        # load while the file manager is being waited for if that wait is elsewhere.
        after = web.scenario("iframe", web.url("/index.html?frame"), mark="after-download")
        app = self.start(env, web.scenario("navigate", web.download_url("setup.exe"), after,
                                           gap_ms=2000))

        loaded = self.wait_for_report(env, app, top_report("load", after))["time"]
        deadline = harness.time.monotonic() + WAIT
        calls = []
        while harness.time.monotonic() < deadline:
            calls = [json.loads(line) for line in bus_log.read_text().splitlines()]
            if len(calls) >= 2:
                break
            harness.time.sleep(0.1)
        # The reveal went its whole way off the main loop: ShowItems, then the portal
        # once the file manager's time was up.
        if len(calls) < 2:
            print(f"the download folder: {sorted(os.listdir(downloads))}\n"
                  f"--- program stderr\n{app.stderr[-3000:]}", file=sys.stderr)
        self.assertEqual([(c["method"], c["fds"]) for c in calls],
                         [("ShowItems", []), ("OpenDirectory", [str(downloads / "setup.exe")])])
        shown, portal = calls[0]["at"], calls[1]["at"]
        if loaded < shown:
            self.skipTest("the download finished only after the next page had loaded")
        # Had the window waited for the file manager, the page would only have loaded
        # once the call had timed out and the portal had been asked instead.
        self.assertLess(loaded, portal)
        self.assertEqual(self.launched(env), [])
        self.assertTrue(app.running())

class OutsideLaunches(Session):
    """What a page does on its own starts few programs; what the user does, all."""

    BOUND = 10  # programs a page may start without the user, in each flood
    HIDDEN_DOWNLOADS = 300
    LONG_NAME = "n" * 246 + ".txt"  # 250 bytes; its partial file would be 261

    def test_floods_without_the_user_start_few_programs_and_the_users_clicks_all(self):
        env = self.session()
        web = env.web
        downloads = Path(os.path.realpath(env.home / "Downloads"))
        foreign = web.url("/index.html", host=web.other_host)
        page = web.url("/outside/flood.html?" + urllib.parse.urlencode(
            {"foreign": foreign, "downloads": self.HIDDEN_DOWNLOADS, "long": self.LONG_NAME,
             "phases": "clicks,frame,downloads"}))
        # The page reads its query: it must be its own address, not what "/" serves.
        app = self.start(env, web.scenario("navigate", page))

        figures = {}
        for phase in ("clicks", "frame", "downloads"):
            done = self.wait_for_report(env, app, {"event": "phase-done", "phase": phase})
            figures[phase] = done["data"]["max_call_ms"]
        # A figure, not a pass mark: how long the window held a page call in each flood.
        print("longest wait of plugin:app|version during each flood (ms): "
              + ", ".join(f"{phase} {ms}" for phase, ms in figures.items()), file=sys.stderr)

        # Every download is saved, also the one whose name had to be shortened.
        hidden = {f"hidden-{i}.txt" for i in range(self.HIDDEN_DOWNLOADS)}
        shortened = "n" * (255 - len(".wkdownload") - len(".txt")) + ".txt"
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            saved = {p.name for p in downloads.iterdir() if is_download(p)}
            if hidden | {shortened} <= saved:
                break
            time.sleep(0.2)
        self.assertEqual(sorted((hidden | {shortened}) - saved), [], sorted(os.listdir(downloads)))
        self.assertEqual((downloads / shortened).read_bytes(),
                         f"pelorin test download {self.LONG_NAME}\n".encode())

        self.wait_for_report(env, app, {"event": "click-ready"})
        launched = self.launched(env)
        floods = {
            "clicks": [a for a in launched if "click=" in a[0]],
            "frame": [a for a in launched if "frame=" in a[0]],
            "downloads": [a for a in launched if a[0].startswith(str(downloads))],
        }
        for flood, calls in floods.items():
            with self.subTest(flood=flood):
                self.assertGreaterEqual(len(calls), 1, launched)
                self.assertLessEqual(len(calls), self.BOUND, calls)
        self.assertRegex(app.stderr, r"(?m)^not started without a user action: " +
                         re.escape(foreign) + r"\?click=\d+$")

        # The user's own clicks: a foreign link opens once, a download opens when saved.
        window = self.main_window(env)
        real = foreign + "?real=1"
        clicked = str(downloads / "clicked.pdf")
        for half, expected in (("top", [real]), ("bottom", [clicked])):
            with self.subTest(click=half):
                self.click(env, window, half)
                self.wait_for_report(env, app, {"event": "clicked", "id": half})
                deadline = time.monotonic() + WAIT
                while expected not in self.launched(env) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertIn(expected, self.launched(env), app.stderr[-3000:])
        # Nothing more arrives for either click: the page's own stay-time is long gone.
        time.sleep(1.0)
        self.assertEqual(self.launched(env).count([real]), 1)
        self.assertEqual(self.launched(env).count([clicked]), 1)
        self.assertEqual(env.web.requests(lambda e: e["host"] == web.other_host), [])
        self.assert_launched_detached(env)
        self.assertTrue(app.running())

    def main_window(self, env):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pelorin$"],
                                   env=env.env, capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail("no window named Pelorin")

    def click(self, env, window, half):
        """A real click of the mouse's first button in the middle of that half."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  env=env.env, capture_output=True, text=True).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        y = height // 4 if half == "top" else height * 3 // 4
        subprocess.run(["xdotool", "mousemove", "--window", window, str(width // 2), str(y),
                        "click", "1"], env=env.env, check=True)


if __name__ == "__main__":
    harness.main()
