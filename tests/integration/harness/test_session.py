"""The throwaway session: display, private bus, temporary HOME, recorded commands,
time limits and clean-up by process id."""
import os
import subprocess
import unittest
from pathlib import Path

import harness


class Session(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = harness.TestEnv().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def test_home_and_xdg_folders_are_private(self):
        env = self.env
        result = env.run(["sh", "-c", 'printf "%s\\n" "$HOME" "$XDG_CONFIG_HOME" '
                                      '"$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"'])
        self.assertEqual(result.returncode, 0, result.stderr)
        for line in result.stdout.splitlines():
            with self.subTest(folder=line):
                self.assertTrue(line.startswith(str(env.tmp) + "/"), line)
                self.assertTrue(Path(line).is_dir(), line)
        self.assertEqual(os.stat(env.runtime_dir).st_mode & 0o777, 0o700)

    def test_user_dirs_file(self):
        path = self.env.write_user_dirs({"DOWNLOAD": "$HOME/Downloads",
                                         "DOCUMENTS": "$HOME/Documenten"})
        self.assertEqual(path.read_text(), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n'
                                           'XDG_DOCUMENTS_DIR="$HOME/Documenten"\n')
        self.assertTrue((self.env.home / "Downloads").is_dir())
        self.assertTrue((self.env.home / "Documenten").is_dir())

    def test_private_bus_answers_and_is_empty(self):
        result = self.env.run(["dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.ListNames"])
        self.assertEqual(result.returncode, 0, result.stderr)
        names = [line.split('"')[1] for line in result.stdout.splitlines()
                 if line.strip().startswith("string")]
        self.assertIn("org.freedesktop.DBus", names)
        self.assertEqual([n for n in names if not n.startswith(":")],
                         ["org.freedesktop.DBus"])

    def test_display_answers(self):
        result = self.env.run(["xdpyinfo"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("1280x1024 pixels", result.stdout)

    def test_floor_gtk_program(self):
        floor = harness.tool("pelorin-floor-gtk")
        rows = [
            # (case, environment changes, status, output pattern)
            ("with a display", {}, 0, r"^ready ms=\d+\.\d+\n$"),
            ("without a display", {"DISPLAY": None}, 1, r"^$"),
        ]
        for case, changes, status, pattern in rows:
            with self.subTest(case=case):
                result = self.env.run([floor], env=changes, timeout=30)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stdout, pattern)
                if status:
                    self.assertIn("cannot initialise GTK", result.stderr)

    def test_recorded_commands_come_first_on_path(self):
        rows = [
            # (command, exit status it gives, arguments)
            ("xdg-open", 0, ["https://other.pelorin.test/x?a=1&b=2"]),
            ("gio", 4, ["open", "/tmp/file with spaces.pdf"]),
            ("kde-open5", 1, ["--", "-looks-like-an-option"]),
            ("gnome-open", 0, ["line\nbreak", "", "tab\there"]),
            ("kde-open", 0, []),
        ]
        for name, status, args in rows:
            with self.subTest(command=name):
                self.env.commands.add(name, status=status)
                before = len(self.env.commands.calls(name))
                result = self.env.run([name, *args])
                self.assertEqual(result.returncode, status)
                calls = self.env.commands.calls(name)
                self.assertEqual(len(calls), before + 1)
                self.assertEqual(calls[-1]["argv"], args)

    def test_command_started_detached_records_its_own_session(self):
        self.env.commands.add("xdg-open")
        result = self.env.run(["setsid", "xdg-open", "x"])
        self.assertEqual(result.returncode, 0)
        call = self.env.commands.calls("xdg-open")[-1]
        self.assertEqual(call["sid"], call["pid"])
        self.assertEqual(call["pgid"], call["pid"])

    def test_program_past_its_time_limit_is_stopped(self):
        self.env.commands.add("hangs", hang=True)
        with self.assertRaisesRegex(harness.HarnessError, "did not end within"):
            self.env.run(["hangs"], timeout=1.0)
        pid = self.env.commands.calls("hangs")[-1]["pid"]
        self.assertFalse(harness._alive(pid))


class NoActivationBus(unittest.TestCase):
    def test_missing_service_is_not_started(self):
        with harness.TestEnv(display=False,
                             bus_config=harness.NO_ACTIVATION_BUS_CONFIG) as env:
            result = env.run(["dbus-send", "--session", "--print-reply",
                              "--dest=org.freedesktop.Notifications",
                              "/org/freedesktop/Notifications",
                              "org.freedesktop.Notifications.GetServerInformation"])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("org.freedesktop.DBus.Error.ServiceUnknown", result.stderr)
            self.assertNotIn("DISPLAY", env.env)


class CleanUp(unittest.TestCase):
    def test_every_process_and_folder_is_gone_after_leaving(self):
        with harness.TestEnv(web=True) as env:
            view = env.start([harness.tool("pelorin-floor-webview"), env.web.url("/")])
            view.wait_for_output(r"^load-finished", timeout=60)
            started = harness.descendants(os.getpid())
            names = {Path(f"/proc/{p}/exe").resolve().name for p in started
                     if Path(f"/proc/{p}/exe").exists()}
            tmp = env.tmp
        for expected in ("Xvfb", "dbus-daemon", "pelorin-floor-webview",
                         "WebKitNetworkProcess", "WebKitWebProcess"):
            self.assertIn(expected, names)
        for pid in started:
            with self.subTest(pid=pid):
                self.assertFalse(harness._alive(pid))
        self.assertFalse(tmp.exists())
        self.assertEqual(harness.descendants(os.getpid()), [])

    def test_failed_start_cleans_up_too(self):
        env = harness.TestEnv(bus_config="/nonexistent/bus.conf")
        with self.assertRaises(harness.HarnessError):
            env.__enter__()
        self.assertFalse(env.tmp.exists())
        self.assertEqual(harness.descendants(os.getpid()), [])


if __name__ == "__main__":
    harness.main()
