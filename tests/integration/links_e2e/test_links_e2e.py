"""Links, single instance and start at login of the real program, end to end.

The first instance shows tests/web/pages/links/driver.html, which listens for
"deep-link://new-url" and "pelorin-link", calls the link and start-at-login commands
through the page bridge and reports everything to the test web application. Second
launches are real processes of the program on the same private session bus."""
import errno
import json
import os
import subprocess
import time
import unittest
import urllib.parse
from pathlib import Path

import harness
import x11

DRIVER = "/links/driver.html"
NEW_URL = "deep-link://new-url"
LINK = "pelorin-link"
SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "


def driver(env, *calls) -> str:
    """What "/" serves so that the driver page runs the calls: "/" keeps its own
    address whatever it serves, so a page on it navigates to the driver page with the
    calls in its query."""
    target = env.web.url(DRIVER + "?" + urllib.parse.urlencode({"calls": json.dumps(list(calls))}))
    return "/scenario?" + urllib.parse.urlencode({"action": "navigate", "url": target})


def windows_named(env, name="Pelorin"):
    """x11.find_windows, asked again when the X server is slow to answer on a busy
    machine."""
    for attempt in range(3):
        try:
            return x11.find_windows(env.environment(), name)
        except subprocess.TimeoutExpired:
            if attempt == 2:
                raise
    return []


def run_link(*calls) -> str:
    """A link that makes the driver page run the calls when it arrives."""
    return "pelorin://run?" + urllib.parse.urlencode({"calls": json.dumps(list(calls))})


class LinksEndToEnd(unittest.TestCase):
    def open_env(self, **options) -> harness.TestEnv:
        env = harness.TestEnv(**{"web": True, **options}).__enter__()
        self.addCleanup(env.close)
        return env

    def start_first(self, env, page, *args, extra_env=None):
        """Starts an instance on `page` and waits until the page listens."""
        env.web.set_root(page)
        seen = len(env.web.reports({"event": "listening"}))
        app = env.start([harness.program(), *args], env=extra_env)
        deadline = time.monotonic() + 90
        while len(env.web.reports({"event": "listening"})) == seen:
            if not app.running():
                self.fail(f"the program ended: {app.process.poll()}\n{app.stderr[-3000:]}")
            if time.monotonic() > deadline:
                tail = "".join(json.dumps(e) + "\n" for e in env.web.log()[-15:])
                self.fail(f"the page did not start listening; web log ends:\n{tail}"
                          f"--- program stderr\n{app.stderr[-3000:]}")
            time.sleep(0.05)
        return app

    def results(self, env, via=None):
        return [r["data"] for r in env.web.reports({"event": "result"})
                if r["data"].get("via") == via]

    def wait_for_results(self, env, count, via=None, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.results(env, via)) < count:
            self.assertLess(time.monotonic(), deadline,
                            f"only {self.results(env, via)} of {count} results")
            time.sleep(0.05)
        return [(r["cmd"], r.get("ok", None) if "error" not in r else {"error": r["error"]})
                for r in sorted(self.results(env, via), key=lambda r: r["step"])]

    def shell_events(self, env):
        return sorted((r["data"] for r in env.web.reports({"event": "shell-event"})),
                      key=lambda d: d["seq"])

    def wait_viewable(self, env, window, viewable=True, timeout=15):
        x = env.environment()
        deadline = time.monotonic() + timeout
        while (x11.map_state(x, window) == "IsViewable") != viewable:
            self.assertLess(time.monotonic(), deadline,
                            f"window {window} viewable={not viewable} for {timeout} s")
            time.sleep(0.05)

    def hide(self, env, window):
        x11.send_close_request(env.environment()["DISPLAY"], window)
        self.wait_viewable(env, window, False)

    def second_launch(self, env, *args, extra_env=None):
        result = env.run([harness.program(), *args], env=extra_env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        return result

    # ------------------------------------------------------------------------------

    def test_second_launch_forwards_and_the_running_window_comes_forward(self):
        env = self.open_env()
        x = env.environment()
        first = self.start_first(env, DRIVER, "--hidden")
        window = x11.wait_for_window(x, "Pelorin")
        self.assertNotEqual(x11.map_state(x, window), "IsViewable")

        rows = [
            # (arguments of the second launch, link the page receives or None)
            (["pelorin://open/chat?id=7"], "pelorin://open/chat?id=7"),
            (["PELORIN://x"], "pelorin://x"),
            (["mailto:someone"], "mailto:someone"),
            (["--hidden"], None),
            ([], None),
            (["pelorin://open/two", "extra"], None),
            (["https://example.com/"], None),
            (["not a link"], None),
        ]
        for args, link in rows:
            with self.subTest(args=args):
                if x11.map_state(x, window) == "IsViewable":
                    self.hide(env, window)
                before = len(self.shell_events(env))
                self.second_launch(env, *args)
                # Still one program, one window; and it was brought forward.
                self.assertTrue(first.running())
                self.assertEqual(windows_named(env), [window])
                self.wait_viewable(env, window)
                if link is None:
                    time.sleep(0.7)
                    self.assertEqual(self.shell_events(env)[before:], [])
                    continue
                deadline = time.monotonic() + 15
                while len(self.shell_events(env)) < before + 2:
                    self.assertLess(time.monotonic(), deadline, "the page got no link")
                    time.sleep(0.05)
                time.sleep(0.3)
                events = [(e["name"], e["payload"]) for e in self.shell_events(env)[before:]]
                self.assertEqual(events, [(NEW_URL, [link]), (LINK, link)])
                # The current link is this one only: the earlier links were replaced.
                current = env.web.wait_for_report({"event": "current", "after": link})
                self.assertEqual(current["data"]["ok"], [link])
                focused = subprocess.run(["xdotool", "getwindowfocus"], env=x,
                                         capture_output=True, text=True).stdout.strip()
                self.assertEqual(focused, str(window))

    def test_a_link_of_the_first_launch_is_only_the_current_link(self):
        rows = [
            # (arguments of the first launch, get_current)
            (["pelorin://first?x=1"], ["pelorin://first?x=1"]),
            ([], None),
            (["pelorin://a", "pelorin://b"], None),
        ]
        env = self.open_env()
        for args, current in rows:
            with self.subTest(args=args):
                seen = len(self.results(env))
                app = self.start_first(env, driver(env, ["plugin:deep-link|get_current", {}]),
                                       *args)
                self.assertEqual(self.wait_for_results(env, seen + 1)[seen:],
                                 [("plugin:deep-link|get_current", current)])
                time.sleep(0.5)
                self.assertEqual(self.shell_events(env), [])
                app.stop()

    def test_without_a_session_bus_every_launch_runs_on_its_own(self):
        env = self.open_env(bus=False)
        page = driver(env, ["plugin:deep-link|get_current", {}])
        first = self.start_first(env, page, "pelorin://one")
        second = self.start_first(env, page, "pelorin://two")
        answers = sorted(json.dumps(ok) for _, ok in self.wait_for_results(env, 2))
        self.assertEqual(answers, ['["pelorin://one"]', '["pelorin://two"]'])
        self.assertTrue(first.running())
        self.assertTrue(second.running())
        self.assertEqual(len(windows_named(env)), 2)
        self.assertEqual(self.shell_events(env), [])

    def test_the_relay_ignores_payloads_that_are_not_lists_of_links(self):
        env = self.open_env()
        invalid = [{"a": 1}, "pelorin://x", [1], ["not a url"], ["pelorin://ok", 5], None]
        calls = [["plugin:event|emit", {"event": NEW_URL, "payload": p}] for p in invalid]
        calls += [["report", "invalid-done"], ["sleep", 2000],
                  ["plugin:event|emit", {"event": NEW_URL, "payload": ["pelorin://valid"]}]]
        self.start_first(env, driver(env, *calls), "--hidden")
        window = x11.wait_for_window(env.environment(), "Pelorin")
        env.web.wait_for_report({"event": "invalid-done"}, timeout=30)
        time.sleep(0.5)
        self.assertNotEqual(x11.map_state(env.environment(), window), "IsViewable")
        self.assertEqual([e for e in self.shell_events(env) if e["name"] == LINK], [])
        # The valid list after them is relayed and shows the window.
        env.web.wait_for_report({"event": "shell-event", "name": LINK}, timeout=15)
        self.wait_viewable(env, window)
        links = [e["payload"] for e in self.shell_events(env) if e["name"] == LINK]
        self.assertEqual(links, ["pelorin://valid"])

    def test_start_up_registers_the_scheme_and_the_page_sees_it(self):
        env = self.open_env()
        program = harness.program()
        name = os.path.basename(program) + "-handler.desktop"
        self.start_first(env, driver(env,
            ["plugin:deep-link|is_registered", {"protocol": "pelorin"}],
            ["plugin:deep-link|is_registered", {"protocol": "nosuch"}],
            ["plugin:deep-link|is_registered", {}],
            ["plugin:deep-link|unregister", {"protocol": "pelorin"}],
            ["plugin:deep-link|register", {"protocol": "x\nExec=/bin/sh"}],
        ))
        self.assertEqual(self.wait_for_results(env, 5), [
            ("plugin:deep-link|is_registered", True),
            ("plugin:deep-link|is_registered", False),
            ("plugin:deep-link|is_registered",
             {"error": "invalid args `protocol` for command `is_registered`: "
                       "command is_registered missing required key protocol"}),
            ("plugin:deep-link|unregister",
             {"error": "Command plugin:deep-link|unregister not allowed by ACL"}),
            # A protocol that is no scheme would put its lines into the entry.
            ("plugin:deep-link|register", {"error": "`x\nExec=/bin/sh` is not a URL scheme"}),
        ])
        entry = env.home / ".local" / "share" / "applications" / name
        self.assertEqual(entry.read_text(), "".join(line + "\n" for line in [
            "[Desktop Entry]", "Type=Application", "Name=Pelorin",
            f'Exec="{program}" %u', "Terminal=false",
            "MimeType=x-scheme-handler/pelorin", "NoDisplay=true"]))
        mimeapps = (env.home / ".config" / "mimeapps.list").read_text()
        self.assertIn(f"x-scheme-handler/pelorin={name}", mimeapps)
        self.assertEqual(env.run(["desktop-file-validate", str(entry)]).returncode, 0)

        # register from the page, through a forwarded link.
        self.second_launch(env, run_link(
            ["plugin:deep-link|register", {"protocol": "mailto"}],
            ["plugin:deep-link|is_registered", {"protocol": "mailto"}]))
        received = env.web.wait_for_report(
            {"event": "shell-event", "name": LINK}, timeout=15)["data"]["payload"]
        self.assertEqual(self.wait_for_results(env, 2, via=received), [
            ("plugin:deep-link|register", None),
            ("plugin:deep-link|is_registered", True),
        ])
        self.assertIn("MimeType=x-scheme-handler/mailto;x-scheme-handler/pelorin;\n",
                      entry.read_text())
        query = env.run(["xdg-mime", "query", "default", "x-scheme-handler/mailto"])
        self.assertEqual(query.stdout.strip(), name)

    def test_registrations_at_once_keep_every_line_of_the_user(self):
        """Eight register calls at once from the page, three rounds, after a start-up
        whose xdg-mime takes longer than a page command may: every line the user had
        stays, and every scheme ends up in the entry and with its default line."""
        env = self.open_env()
        name = os.path.basename(harness.program()) + "-handler.desktop"
        user_lines = [
            "# kept by hand",
            "[Default Applications]",
            "text/html=firefox.desktop",
            "application/pdf=org.gnome.Evince.desktop",
            "image/png=org.gnome.eog.desktop",
            "x-scheme-handler/https=firefox.desktop",
            "[Added Associations]",
            "text/plain=org.gnome.TextEditor.desktop;",
        ]
        mimeapps = env.home / ".config" / "mimeapps.list"
        mimeapps.write_text("".join(line + "\n" for line in user_lines))
        # The real xdg-mime, six seconds late on its first run (at start-up).
        marker = env.tmp / "xdg-mime-was-slow"
        slow = env.bin_dir / "xdg-mime"
        slow.write_text(f"#!/bin/sh\n[ -e {marker} ] || {{ : > {marker}; sleep 6; }}\n"
                        'exec /usr/bin/xdg-mime "$@"\n')
        slow.chmod(0o755)

        rounds = [[f"scheme{r}x{i}" for i in range(8)] for r in range(3)]
        calls = [["all", [["plugin:deep-link|register", {"protocol": s}] for s in schemes]]
                 for schemes in rounds]
        started = time.monotonic()
        self.start_first(env, driver(env, *calls))
        self.assertTrue(marker.exists())
        self.assertGreater(time.monotonic() - started, 6)
        deadline = time.monotonic() + 120
        while len(self.results(env)) < 24:
            self.assertLess(time.monotonic(), deadline, f"only {len(self.results(env))} results")
            time.sleep(0.1)
        self.assertEqual([(r["cmd"], r.get("ok"), r.get("error")) for r in self.results(env)],
                         [("plugin:deep-link|register", None, None)] * 24)

        lines = mimeapps.read_text().splitlines()
        self.assertEqual([line for line in user_lines if line not in lines], [])
        schemes = ["pelorin"] + [s for schemes in rounds for s in schemes]
        defaults = lines[lines.index("[Default Applications]"):lines.index("[Added Associations]")]
        self.assertEqual([s for s in schemes if f"x-scheme-handler/{s}={name}" not in defaults], [])
        entry = (env.home / ".local" / "share" / "applications" / name).read_text()
        mime_types = next(line for line in entry.splitlines() if line.startswith("MimeType="))
        pieces = mime_types[len("MimeType="):].split(";")
        self.assertEqual([s for s in schemes if f"x-scheme-handler/{s}" not in pieces], [])

    def test_registrations_waiting_for_their_turn_hold_back_no_other_command(self):
        """A burst of register calls from the page whose xdg-mime hangs until the test
        lets it go: other commands answer while the registrations wait, and the
        registrations then run one at a time in call order. More calls than the task
        runtime has workers (one per processor), so that waiting calls holding workers
        would hold back everything after them."""
        env = self.open_env()
        count = max(16, 2 * (os.cpu_count() or 2))
        log = env.tmp / "xdg-mime.log"
        release = env.tmp / "release"
        stand_in = env.bin_dir / "xdg-mime"
        # The real xdg-mime, held back for the burst's schemes until `release` exists.
        stand_in.write_text(
            "#!/bin/sh\n"
            'case "$3" in x-scheme-handler/burst*)\n'
            f'  echo "start $3" >> {log}\n'
            f"  while [ ! -e {release} ]; do sleep 0.05; done\n"
            '  /usr/bin/xdg-mime "$@"; status=$?\n'
            f'  echo "end $3" >> {log}\n'
            "  exit $status;;\n"
            "esac\n"
            'exec /usr/bin/xdg-mime "$@"\n')
        stand_in.chmod(0o755)
        schemes = [f"burst{i}" for i in range(count)]
        self.start_first(env, driver(env,
            ["start", [["plugin:deep-link|register", {"protocol": s}] for s in schemes]],
            ["plugin:deep-link|get_current", {}],
            ["plugin:app|version", {}],
            ["report", "answered"]))
        env.web.wait_for_report({"event": "answered"}, timeout=20)
        started = log.read_text().split("\n") if log.exists() else []
        answered = {r["cmd"]: r for r in self.results(env) if "part" not in r}
        self.assertIsNone(answered["plugin:deep-link|get_current"].get("error"))
        self.assertIsInstance(answered["plugin:app|version"].get("ok"), str)
        self.assertLess(len([r for r in self.results(env) if "part" in r]), count)
        self.assertLess(len([line for line in started if line.startswith("start")]), count)

        release.touch()
        deadline = time.monotonic() + 90
        while len([r for r in self.results(env) if "part" in r]) < count:
            self.assertLess(time.monotonic(), deadline, "the registrations did not all end")
            time.sleep(0.1)
        registered = sorted((r for r in self.results(env) if "part" in r), key=lambda r: r["part"])
        # A machine too busy to let go of the first tool within the page's tool limit
        # fails that registration; every other one goes through.
        failed = [r["part"] for r in registered if "error" in r]
        self.assertLessEqual(len(failed), 1, registered)
        lines = log.read_text().splitlines()
        self.assertEqual([line for line in lines if line.startswith("start")],
                         [f"start x-scheme-handler/{s}" for s in schemes])
        if not failed:
            self.assertEqual(lines, [f"{edge} x-scheme-handler/{s}"
                                     for s in schemes for edge in ("start", "end")])

    def small_disk(self, env, folder: Path, size: str) -> Path:
        """A tmpfs of `size` over `folder` (made first), gone when the test ends."""
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], check=False)
        return folder

    @staticmethod
    def fill(folder: Path) -> None:
        """Writes a file until the disk holds no more."""
        with open(folder / "filler", "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * 4096)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise

    def test_rewrites_on_a_full_or_read_only_disk_keep_the_old_files(self):
        env = self.open_env()
        program = harness.program()
        name = os.path.basename(program) + "-handler.desktop"
        applications = self.small_disk(env, env.home / ".local" / "share" / "applications",
                                       "64k")
        autostart = self.small_disk(env, env.home / ".config" / "autostart", "16k")
        # An entry that start-up leaves as it is (it lists the scheme and names the
        # program), one line short of a page of the disk: a rewrite in place would
        # free that page and then need a second one.
        entry = applications / name
        entry_text = ""
        for count in range(300):
            fillers = "".join(f"x-filler/type-{i:03};" for i in range(count))
            text = ("[Desktop Entry]\nType=Application\nName=Pelorin\n"
                    f'Exec="{program}" %u\nTerminal=false\n'
                    f"MimeType=x-scheme-handler/pelorin;{fillers}\nNoDisplay=true\n")
            if len(text) >= 4096:
                break
            entry_text = text
        self.assertGreater(len(entry_text) + len("x-scheme-handler/mailto;"), 4096)
        entry.write_text(entry_text)
        login = autostart / "Pelorin.desktop"
        login_text = "[Desktop Entry]\nType=Application\nName=Pelorin\nExec=/old/place --hidden"
        login.write_text(login_text)
        # A private mimeapps.list kept with the user's dotfiles, of another owner, that
        # names the entry already: a start leaves it as it is.
        mimeapps = env.home / ".config" / "mimeapps.list"
        dotfile = env.tmp / "dotfiles" / "mimeapps.list"
        dotfile.parent.mkdir()
        dotfile.write_text(f"# mine\n[Default Applications]\nx-scheme-handler/pelorin={name}\n")
        dotfile.chmod(0o600)
        os.chown(dotfile, 4321, 4321)
        os.utime(dotfile, (1_000_000_000, 1_000_000_000))
        mimeapps.parent.mkdir(parents=True, exist_ok=True)
        mimeapps.symlink_to(dotfile)
        before = (dotfile.read_bytes(), os.stat(dotfile))
        self.start_first(env, DRIVER)
        self.assertEqual(entry.read_text(), entry_text)
        self.assertTrue(mimeapps.is_symlink())
        after = (dotfile.read_bytes(), os.stat(dotfile))
        self.assertEqual(after[0], before[0])
        self.assertEqual([(s.st_ino, s.st_mode, s.st_uid, s.st_gid, s.st_mtime_ns) for s in after[1:]],
                         [(s.st_ino, s.st_mode, s.st_uid, s.st_gid, s.st_mtime_ns) for s in before[1:]])

        def check(error, via):
            results = self.wait_for_results(env, 3, via=via)
            self.assertEqual(entry.read_text(), entry_text)
            self.assertEqual(login.read_text(), login_text)
            self.assertEqual(results, [
                ("plugin:deep-link|register", {"error": error}),
                ("plugin:autostart|enable", {"error": error}),
                ("plugin:deep-link|is_registered", True),
            ])
            self.assertEqual(sorted(p.name for p in applications.iterdir()),
                             sorted([name, "mimeinfo.cache", "filler"]))
            self.assertEqual(sorted(p.name for p in autostart.iterdir()),
                             ["Pelorin.desktop", "filler"])

        calls = [["plugin:deep-link|register", {"protocol": "mailto"}],
                 ["plugin:autostart|enable", {}],
                 ["plugin:deep-link|is_registered", {"protocol": "pelorin"}]]
        def deliver(tag):
            self.second_launch(env, run_link(*calls, ["report", tag]))
            deadline = time.monotonic() + 15
            while True:
                links = [e["payload"] for e in self.shell_events(env) if e["name"] == LINK]
                if any(tag in link for link in links):
                    return next(link for link in links if tag in link)
                self.assertLess(time.monotonic(), deadline, "the page got no link")
                time.sleep(0.05)

        self.fill(applications)
        self.fill(autostart)
        check("No space left on device", deliver("full"))
        for folder in (applications, autostart):
            subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True)
        check("Read-only file system", deliver("read-only"))

    def test_a_failing_link_registration_stops_start_up_without_a_window(self):
        env = self.open_env()
        name = os.path.basename(harness.program()) + "-handler.desktop"
        mimeapps = env.home / ".config" / "mimeapps.list"
        not_named = (f"`xdg-mime` could not make {name} the default for "
                     f"x-scheme-handler/pelorin: {mimeapps} does not name it")
        rows = [
            # (how xdg-mime is broken, expected error after the setup prefix)
            ("list in a read-only folder", not_named),
            ("list behind a link that leads nowhere", not_named),
            ("missing", "No such file or directory"),
            ("exit 1", "OS command `xdg-mime` failed: exit status: 1"),
        ]
        mimeapps.parent.mkdir(parents=True, exist_ok=True)
        for broken, message in rows:
            with self.subTest(broken=broken):
                extra = {}
                # The real xdg-mime ends with success in the first two and writes nothing.
                if broken == "list in a read-only folder":
                    # Permission bits do not stop root: a read-only mount does.
                    folder = str(mimeapps.parent)
                    subprocess.run(["mount", "--bind", folder, folder], check=True)
                    subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
                    self.addCleanup(subprocess.run, ["umount", "-l", folder], check=False)
                elif broken == "list behind a link that leads nowhere":
                    subprocess.run(["umount", "-l", str(mimeapps.parent)], check=False)
                    mimeapps.symlink_to(env.tmp / "gone" / "mimeapps.list")
                elif broken == "missing":
                    mimeapps.unlink()
                    extra["PATH"] = str(env.bin_dir)  # holds no xdg-mime yet
                else:
                    env.commands.add("xdg-mime", status=1)
                status, stderr = self.run_to_end(env, [harness.program()], extra)
                self.assertEqual(status, 101, stderr[-2000:])
                self.assertIn(SETUP_FAILED + message, stderr)
                self.assertEqual(windows_named(env), [])
                self.assertEqual(env.web.requests({"path": "/"}), [])

    def run_to_end(self, env, argv, extra, timeout=90):
        """Runs a program to its end; one that hangs fails the test with its threads'
        stacks."""
        app = env.start(argv, env=extra)
        deadline = time.monotonic() + timeout
        while app.running():
            if time.monotonic() > deadline:
                stacks = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex",
                                         "thread apply all bt 20"],
                                        capture_output=True, text=True).stdout
                self.fail(f"{argv[0]} still runs after {timeout} s; stderr:\n"
                          f"{app.stderr[-2000:]}\nstacks:\n{stacks[-8000:]}")
            time.sleep(0.05)
        return app.wait(), app.stderr

    def test_a_refused_forward_stops_the_second_launch_without_a_window(self):
        env = self.open_env(web=False)
        peer = env.start([harness.SYSTEM_PYTHON, str(Path(__file__).with_name("refusing_instance.py"))])
        peer.wait_for_output(r"^ready$", timeout=15)
        result = env.run([harness.program(), "pelorin://refused"], timeout=60)
        self.assertEqual(result.returncode, 101, result.stderr[-2000:])
        self.assertIn("Pelorin could not start: failed to initialize plugin `single-instance`: "
                      "failed to forward arguments to the running instance: ", result.stderr)
        self.assertIn("no launch taken", result.stderr)
        self.assertEqual(windows_named(env), [])
        # Nothing of the desktop registration happened either.
        self.assertFalse((env.home / ".local" / "share" / "applications").exists()
                         and any((env.home / ".local" / "share" / "applications").iterdir()))

    def test_start_at_login_from_the_page(self):
        rows = [
            # (APPIMAGE, program path in both entries)
            (None, None),
            ("/opt/x/app.AppImage", "/opt/x/app.AppImage"),
        ]
        for appimage, path in rows:
            with self.subTest(appimage=appimage):
                env = harness.TestEnv(web=True).__enter__()
                try:
                    path = path or harness.program()
                    self.start_first(env, driver(env, ["plugin:autostart|is_enabled", {}],
                                                 ["plugin:autostart|enable", {}],
                                                 ["plugin:autostart|enable", {}],
                                                 ["plugin:autostart|is_enabled", {}]),
                                     extra_env={"APPIMAGE": appimage})
                    self.assertEqual(self.wait_for_results(env, 4), [
                        ("plugin:autostart|is_enabled", False),
                        ("plugin:autostart|enable", None),
                        ("plugin:autostart|enable", None),
                        ("plugin:autostart|is_enabled", True),
                    ])
                    entry = env.home / ".config" / "autostart" / "Pelorin.desktop"
                    self.assertEqual(entry.read_text(), "\n".join([
                        "[Desktop Entry]", "Type=Application", "Version=1.0", "Name=Pelorin",
                        "Comment=Pelorin startup script", f"Exec={path} --hidden",
                        "StartupNotify=false", "Terminal=false"]))
                    handler = (env.home / ".local" / "share" / "applications" /
                               (os.path.basename(harness.program()) + "-handler.desktop"))
                    self.assertIn(f'Exec="{path}" %u\n', handler.read_text())

                    link = run_link(["plugin:autostart|disable", {}],
                                    ["plugin:autostart|disable", {}],
                                    ["plugin:autostart|is_enabled", {}])
                    self.second_launch(env, link)
                    received = env.web.wait_for_report(
                        {"event": "shell-event", "name": LINK}, timeout=15)["data"]["payload"]
                    self.assertEqual(self.wait_for_results(env, 3, via=received), [
                        ("plugin:autostart|disable", None),
                        ("plugin:autostart|disable", None),
                        ("plugin:autostart|is_enabled", False),
                    ])
                    self.assertFalse(entry.exists())
                finally:
                    env.close()


if __name__ == "__main__":
    harness.main()
