"""Start-up outcomes of the real program and of its start-up with parts replaced."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = sys.argv.pop(1)
PROBE = sys.argv.pop(1)


def clean_env(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    return env


def run(cmd, env, timeout=60):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pelorin-startup-")
        self.env = clean_env(self.home)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_no_display_stops_after_the_context_was_built(self):
        result = run([PROBE, "marker"], self.env)
        self.assertEqual(result.returncode, 101, result.stderr)
        lines = result.stderr.splitlines()
        self.assertIn("context built", lines)
        failure = [l for l in lines if "Failed to initialize gtk backend!" in l]
        self.assertEqual(failure, ["Pelorin could not start: Failed to initialize gtk backend!"])
        self.assertLess(lines.index("context built"), lines.index(failure[0]))

    def test_real_program_without_display(self):
        for args in ([], ["--hidden"], ["pelorin://x"], ["a", "b", "c"], ["\udcff"]):
            with self.subTest(args=args):
                result = run([PROGRAM, *args], self.env)
                self.assertEqual(result.returncode, 101, result.stderr)
                self.assertIn("Pelorin could not start: Failed to initialize gtk backend!",
                              result.stderr)

    def test_panicking_context_build_prints_one_line(self):
        result = run([PROBE, "panic"], self.env)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, "the generated Shell `Context` panicked during creation\n")
        self.assertEqual(result.stdout, "")

    def test_setup_runs_once_the_loop_is_ready_and_exit_code_is_kept(self):
        result = run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                      "dbus-run-session", "--", PROBE, "ready-exit"], self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len([l for l in result.stdout.splitlines() if l.startswith("ready ")]), 1)

    def test_failing_setup_is_a_fatal_stop(self):
        rows = [
            # (probe mode, the routine's failure as the message ends it)
            ("setup-fails", "no luck"),
            ("setup-throws", "thrown in setup"),
        ]
        for mode, reason in rows:
            with self.subTest(mode=mode):
                result = run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                              "dbus-run-session", "--", PROBE, mode], self.env)
                self.assertEqual(result.returncode, 101, result.stderr)
                # The session's bus daemon writes to the same standard error, and its log
                # lines may come in two writes: the message is looked for with its own
                # line end, not as a whole line.
                self.assertIn("Failed to setup app: error encountered during setup hook: "
                              f"{reason}\n", result.stderr)
                self.assertNotIn("terminate called", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
