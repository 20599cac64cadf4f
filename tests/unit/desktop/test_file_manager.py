"""Showing files in the file manager, over a private session bus: the exact calls
(seen by a recorder that plays the file manager and the portal), the fall-back to the
portal, failures, a real file manager (thunar --daemon), and the finished stage of a
download end to end (reveal through the bus, open through a recording xdg-open)."""
import json
import os
import re
import time
import unittest
import urllib.parse
from pathlib import Path

import harness

PROBE = os.environ.get("PELORIN_TOOL_DESKTOP_OPEN_PROBE", "")
RECORDER = str(Path(__file__).resolve().parent / "bus_recorder.py")


def path_of_uri(uri):
    """The file path a file:// URI names; None when it is not written as one must be
    (ASCII only, the characters that would end or change its path percent-encoded)."""
    if not uri.startswith("file:///") or not uri.isascii() or any(c in uri for c in ' #?"'):
        return None
    if not re.fullmatch(r"(?:[^%]|%[0-9A-Fa-f]{2})*", uri):
        return None
    return urllib.parse.unquote(uri[len("file://"):])


class Recorded(unittest.TestCase):
    """Each case gets its own bus without service activation, so a missing service
    stays missing."""

    def session(self, file_manager="ok", portal="ok"):
        env = harness.TestEnv(display=False, bus_config=harness.NO_ACTIVATION_BUS_CONFIG)
        env.__enter__()
        self.addCleanup(env.close)
        self.log = env.tmp / "calls.log"
        self.log.touch()
        recorder = env.start([harness.SYSTEM_PYTHON, RECORDER, "--log", str(self.log),
                              "--file-manager", file_manager, "--portal", portal])
        recorder.wait_for_output(r"^ready$", timeout=15)
        self.downloads = env.home / "Downloads"
        self.downloads.mkdir()
        return env

    def calls(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def reveal(self, env, *paths):
        return env.run([PROBE, "reveal", *map(str, paths)], timeout=60)

    def test_show_items_is_called_with_file_uris(self):
        env = self.session()
        files = [self.downloads / "report (1).pdf", self.downloads / "été #1?.txt"]
        for f in files:
            f.write_text("x")
        result = self.reveal(env, *files)
        self.assertEqual(result.stdout, "ok\n", result.stderr)
        calls = self.calls()
        self.assertEqual(len(calls), 1)
        uris, startup_id = calls[0].pop("args")
        self.assertEqual(calls[0], {
            "destination": "org.freedesktop.FileManager1",
            "path": "/org/freedesktop/FileManager1",
            "interface": "org.freedesktop.FileManager1",
            "method": "ShowItems",
            "signature": "(ass)",
            "fds": [],
        })
        self.assertEqual([path_of_uri(u) for u in uris], [str(f) for f in files])
        self.assertEqual(startup_id, "")

    def test_portal_opens_the_folder_when_the_file_manager_fails(self):
        rows = [
            # (case, file manager mode, calls made before the portal's)
            ("no file manager on the bus", "absent", 0),
            ("file manager answers with an error", "error", 1),
        ]
        for case, mode, before in rows:
            with self.subTest(case=case):
                env = self.session(file_manager=mode)
                target = self.downloads / "run.sh"
                target.write_text("#!/bin/sh\n")
                result = self.reveal(env, target, self.downloads / "other.sh")
                self.assertEqual(result.stdout, "ok\n", result.stderr)
                calls = self.calls()
                self.assertEqual(len(calls), before + 1)
                self.assertEqual(calls[-1], {
                    "destination": "org.freedesktop.portal.Desktop",
                    "path": "/org/freedesktop/portal/desktop",
                    "interface": "org.freedesktop.portal.OpenURI",
                    "method": "OpenDirectory",
                    "signature": "(sha{sv})",
                    "args": ["", 0, {}],
                    "fds": [str(target)],
                })

    def test_failures_are_reported_not_crashed(self):
        rows = [
            # (case, file manager, portal, paths, error text it begins with, calls)
            ("neither service", "absent", "absent", ["Downloads/x.sh"],
             "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", 0),
            ("both answer with errors", "error", "error", ["Downloads/x.sh"],
             "GDBus.Error:org.freedesktop.DBus.Error.Failed: told to fail", 2),
            ("relative path", "ok", "ok", ["relative/x.sh"],
             "Failed to convert path to file:// url", 0),
            ("file gone before the portal", "absent", "ok", ["Downloads/gone.sh"],
             "", 0),
        ]
        for case, file_manager, portal, paths, error, count in rows:
            with self.subTest(case=case):
                env = self.session(file_manager=file_manager, portal=portal)
                (self.downloads / "x.sh").write_text("x")
                absolute = [p if p.startswith("relative") else str(env.home / p) for p in paths]
                result = self.reveal(env, *absolute)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertTrue(result.stdout.startswith("error: " + error), result.stdout)
                self.assertEqual(len(self.calls()), count)

    def test_no_session_bus(self):
        env = self.session()
        result = env.run([PROBE, "reveal", "/tmp/x"], timeout=30, env={
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={env.tmp}/no-bus"})
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith("error: "), result.stdout)
        self.assertEqual(self.calls(), [])

    def test_finished_download_reveals_or_opens(self):
        env = self.session()
        env.commands.add("xdg-open")
        real = env.home / "Real Downloads"
        real.mkdir()
        link = env.home / "Linked"
        link.symlink_to(real)
        rows = [
            # (case, url, file name, revealed (else opened))
            ("risky", "https://app.pelorin.nl/d/run.sh", "run.sh", True),
            ("save=1", "https://app.pelorin.nl/d?save=1", "report.pdf", True),
            ("plain", "https://app.pelorin.nl/d/report.pdf", "report (1).pdf", False),
        ]
        for case, url, name, revealed in rows:
            with self.subTest(case=case):
                (real / name).write_text("x")
                shown_before = len(self.calls())
                opened_before = len(env.commands.calls("xdg-open"))
                result = env.run([PROBE, "finished", url, str(link / name)], timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = self.calls()[shown_before:]
                opened = env.commands.calls("xdg-open")[opened_before:]
                if revealed:
                    # Links resolved: the real folder is shown.
                    self.assertEqual([[path_of_uri(u) for u in c["args"][0]] for c in shown],
                                     [[str(real / name)]])
                    self.assertEqual(opened, [])
                else:
                    self.assertEqual(shown, [])
                    # The launcher runs detached and may record its call after the probe ended.
                    opened = env.commands.wait_for_calls(opened_before + 1, "xdg-open")
                    self.assertEqual([c["argv"] for c in opened[opened_before:]],
                                     [[str(link / name)]])


class RealFileManager(unittest.TestCase):
    def test_thunar_shows_the_folder(self):
        with harness.TestEnv(bus_config=harness.NO_ACTIVATION_BUS_CONFIG) as env:
            folder = env.home / "Downloads"
            folder.mkdir()
            (folder / "setup.exe").write_text("MZ")
            env.start(["thunar", "--daemon"])
            deadline = time.monotonic() + 30
            while env.run(["gdbus", "introspect", "--session", "--dest",
                           "org.freedesktop.FileManager1", "--object-path",
                           "/org/freedesktop/FileManager1"]).returncode != 0:
                self.assertLess(time.monotonic(), deadline, "thunar did not come up")
                time.sleep(0.2)
            result = env.run([PROBE, "reveal", str(folder / "setup.exe")], timeout=60)
            self.assertEqual(result.stdout, "ok\n", result.stderr)
            deadline = time.monotonic() + 30
            while True:
                found = env.run(["xdotool", "search", "--onlyvisible", "--name",
                                 "^Downloads - Thunar$"])
                if found.returncode == 0 and found.stdout.strip():
                    break
                self.assertLess(time.monotonic(), deadline, "no Thunar window on Downloads")
                time.sleep(0.2)


if __name__ == "__main__":
    harness.main()
