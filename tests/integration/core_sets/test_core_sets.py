"""The image, resources and path sets end to end.

The test program (a real web view with the page bridge) runs the page's calls; then the
real program answers the page's path and application calls, first as built and then
as a packager leaves it: a copy of the program file whose bundle-type marker now ends
in DEB, started with APPDIR set as an AppImage would."""
import json
import os
import shutil
import time
import unittest
import urllib.parse
from pathlib import Path

import harness

DRIVER = "/links/driver.html"
MARKER = b"__SHELL_BUNDLE_TYPE_VAR_UNK"


def driver(env, *calls) -> str:
    target = env.web.url(DRIVER + "?" + urllib.parse.urlencode({"calls": json.dumps(list(calls))}))
    return "/scenario?" + urllib.parse.urlencode({"action": "navigate", "url": target})


def answers(env, program, extra_env=None, timeout=90):
    """Starts the program on the driver page, waits for the answers of CALLS, stops it.
    Reports of earlier runs stay on the server: this run's come after them."""
    before = len(env.web.reports({"event": "result"}))
    env.web.set_root(driver(env, *CALLS))
    app = env.start([str(program)], env=extra_env)
    try:
        deadline = time.monotonic() + timeout
        while len(env.web.reports({"event": "result"})) < before + len(CALLS):
            if time.monotonic() > deadline:
                raise AssertionError(f"{program} answered only "
                                     f"{env.web.reports({'event': 'result'})[before:]}")
            time.sleep(0.05)
    finally:
        app.stop()
    found = [r["data"] for r in env.web.reports({"event": "result"})][before:]
    return [r["ok"] if "error" not in r else {"error": r["error"]}
            for r in sorted(found, key=lambda r: r["step"])]


CALLS = [
    ["plugin:app|bundle_type", {}],
    ["plugin:path|resolve_directory", {"directory": 11}],
    ["plugin:path|resolve_directory", {"directory": 21, "path": "notes"}],
    ["plugin:path|resolve_external_bin", {"name": "helper.exe"}],
]


class CoreSetsEndToEnd(unittest.TestCase):
    def test_the_sets_in_a_web_view(self):
        with harness.TestEnv(web=True) as env:
            result = env.run([harness.tool("core-sets-e2e-test"), "--gtest_color=no"],
                             timeout=240)
            print(result.stdout[-20000:])
            if result.returncode != 0:
                print(result.stderr[-5000:])
            self.assertEqual(result.returncode, 0, "core sets end-to-end tests failed")

    def test_a_repackaged_program_reads_its_own_marker(self):
        original = harness.program()
        with harness.TestEnv(web=True) as env:
            home = str(env.home)
            self.assertEqual(answers(env, original), [
                None,
                "/usr/lib/Pelorin",
                home + "/notes",
                os.path.join(os.path.dirname(original), "helper"),
            ])

            image = Path(original).read_bytes()
            self.assertEqual(image.count(MARKER), 1, "the marker is not in the program once")
            folder = env.tmp / "package" / "bin"
            folder.mkdir(parents=True)
            copy = folder / "pelorin-desktop"
            copy.write_bytes(image.replace(MARKER, MARKER[:-3] + b"DEB"))
            shutil.copymode(original, copy)
            # The program opens its web-view library from its own folder.
            library = "libpelorin-webview.so"
            shutil.copy2(Path(original).parent / library, folder / library)
            self.assertEqual(answers(env, copy, {"APPDIR": "/opt/pelorin.AppDir"}), [
                "deb",
                "/opt/pelorin.AppDir/usr/lib/Pelorin",
                home + "/notes",
                str(folder / "helper"),
            ])


if __name__ == "__main__":
    harness.main()
