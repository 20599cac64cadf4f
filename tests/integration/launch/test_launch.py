"""The program's launch and its hand-off to the web-view library.

A launch that forwards its command line to the running instance must end without ever
loading the web engine; a first instance opens the web-view library beside the program
file, and a missing or broken library is one clear fatal line with status 101."""
import os
import queue
import re
import shutil
import subprocess
import threading
import unittest
from pathlib import Path

from gi.repository import Gio, GLib

import harness

LIBRARY = "libpelorin-webview.so"
WEB_ENGINE = re.compile(r"libwebkit2gtk|libjavascriptcoregtk|libsoup")


class HeldInstance:
    """Owns the single-instance name on the test's private bus and hands every
    "ExecuteCallback" call to the test, which answers it when it chooses: the
    forwarding process waits meanwhile, caught in the middle of its forward."""

    def __init__(self, address):
        self.calls = queue.Queue()
        self._context = GLib.MainContext()
        self._loop = GLib.MainLoop(self._context)
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._serve, args=(address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(20):
            raise harness.HarnessError("the test instance did not get its name")

    def _serve(self, address):
        self._context.push_thread_default()
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        node = Gio.DBusNodeInfo.new_for_xml(harness.SINGLE_INSTANCE_INTERFACE)
        connection.register_object(
            harness.SINGLE_INSTANCE_PATH, node.interfaces[0],
            lambda _c, _s, _p, _i, _m, parameters, invocation:
                self.calls.put((parameters.unpack(), invocation)),
            None, None)
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "RequestName",
                                     GLib.Variant("(su)", (harness.SINGLE_INSTANCE_BUS_NAME, 4)),
                                     GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        if reply.unpack()[0] == 1:
            self._ready.set()
        self._connection = connection
        self._loop.run()

    def close(self):
        self._loop.quit()
        self._thread.join(10)


class CallWatcher:
    """A monitor on the test's private bus: reports each "ExecuteCallback" call as the
    bus passes it on, so the test knows a forward is under way without a timed wait."""

    def __init__(self, address):
        self.calls = queue.Queue()
        self._connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._connection.add_filter(self._filter)
        self._connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", GLib.Variant("(asu)", (["member='ExecuteCallback'"], 0)), None,
            Gio.DBusCallFlags.NONE, -1, None)

    def _filter(self, _connection, message, incoming):
        if incoming and message.get_member() == "ExecuteCallback":
            self.calls.put(message.get_body().unpack())
        return message

    def close(self):
        # The bus may already have closed a monitor's connection.
        if not self._connection.is_closed():
            try:
                self._connection.close_sync(None)
            except GLib.Error:
                pass


def build_token():
    """The token that this build compiled into the program and its library."""
    header = Path(os.environ["PELORIN_BUILD_TOKEN_FILE"]).read_text()
    return re.search(r'#define PELORIN_BUILD_TOKEN "([0-9a-f]{32})"', header).group(1).encode()


def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True,
                         check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def defined_functions(path):
    """The demangled names of the functions defined in the file, local ones too."""
    out = subprocess.run(["nm", "--defined-only", "--demangle", str(path)], capture_output=True,
                         text=True, check=True).stdout
    rows = (line.split(" ", 2) for line in out.splitlines())
    return {row[2] for row in rows
            if len(row) == 3 and row[1] in "tTwW" and not row[2].endswith("]")}


def named(functions, prefixes):
    return sorted(f for f in functions if f.startswith(prefixes))


# What only the web-view library may hold: the completion of the context
# (src/launch/completion) and what it reaches, the access tables, the asset table and
# the page scripts.
COMPLETION = ("pelorin::complete_launch_context(", "pelorin::complete_embedded_context(",
              "pelorin::build_embedded_context(", "pelorin::build_access_policy(",
              "pelorin::brotli_decompress(", "pelorin::page_api_scripts(")
# What only the program may hold: the launch steps up to the single-instance decision.
LAUNCH_STEPS = ("pelorin::run_program_launch_steps(", "pelorin::run_launch_steps_with(")


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split()[-1] for line in maps if len(line.split()) >= 6}


class ProgramFile(unittest.TestCase):
    def test_the_program_file_does_not_link_the_web_engine(self):
        program = harness.program()
        direct = needed(program)
        self.assertTrue(any(name.startswith("libgtk-3") for name in direct), direct)
        self.assertEqual([n for n in direct if WEB_ENGINE.search(n)], [])
        resolved = subprocess.run(["ldd", program], capture_output=True, text=True,
                                  check=True).stdout
        self.assertEqual([l for l in resolved.splitlines() if WEB_ENGINE.search(l)], [])

    def test_the_program_file_leaves_what_only_a_first_instance_needs_to_the_library(self):
        # The access policy's URL patterns (ICU, PCRE2) and the asset table (Brotli) are
        # built by the library: a forwarding launch does not load them.
        direct = needed(harness.program())
        self.assertEqual([n for n in direct if re.match(r"lib(icu|pcre2|brotli)", n)], [],
                         direct)

    def test_the_completion_half_of_the_launch_is_linked_into_the_library_alone(self):
        program = defined_functions(harness.program())
        library = defined_functions(Path(harness.program()).parent / LIBRARY)
        # Both files carry their symbol tables, so an empty finding below means something.
        self.assertEqual(len(named(program, LAUNCH_STEPS)), 2, "the program's symbols")
        self.assertIn("pelorin::complete_launch_context(pelorin::Launch&)",
                      named(library, COMPLETION))
        self.assertEqual(named(program, COMPLETION), [])
        # The library continues a launch: the steps before it stay in the program.
        self.assertEqual(named(library, LAUNCH_STEPS), [])

    def test_the_web_view_library_lies_beside_the_program_and_carries_the_engine(self):
        library = Path(harness.program()).parent / LIBRARY
        self.assertTrue(library.is_file(), library)
        self.assertTrue(any(name.startswith("libwebkit2gtk") for name in needed(library)))


class BrokenLibrary(unittest.TestCase):
    """A copy of the program in a folder of its own, beside no library, or beside one that
    cannot be loaded. The copy runs as a first instance (the name is free) and stops when
    it opens the library."""

    def cases(self, folder):
        original = Path(harness.program()).parent / LIBRARY
        image = original.read_bytes()

        def truncated(path):
            path.write_bytes(image[:4096])

        def not_a_library(path):
            path.write_bytes(b"this is no shared object\n" * 100)

        def a_folder(path):
            path.mkdir()

        def without_entry(path):
            # A sound shared object that is not ours: the entry is missing.
            zlib = next(Path(p) for p in ("/lib/x86_64-linux-gnu/libz.so.1",
                                          "/usr/lib/x86_64-linux-gnu/libz.so.1")
                        if Path(p).exists())
            shutil.copyfile(zlib, path)

        def unreadable(path):
            shutil.copyfile(original, path)
            path.chmod(0)

        def carrying(token):
            # The library of this build with another token in its entry: what a library
            # of another build of the same sources looks like to the program.
            def make(path):
                ours = build_token()
                self.assertEqual(image.count(ours), 1)
                path.write_bytes(image.replace(ours, token))
            return make

        rows = [("missing", None, "No such file or directory"),
                ("truncated", truncated, "cut short"),
                ("not a shared object", not_a_library, ""),
                ("a folder", a_folder, ""),
                ("no entry", without_entry, "pelorin_run_webview_app"),
                ("another build", carrying(b"0123456789abcdef" * 2),
                 "it comes from another build (build token 0123456789abcdef0123456789abcdef, "
                 f"the program's {build_token().decode()})"),
                ("no build token", carrying(b"?" * 32),
                 f"it comes from another build (no build token, the program's {build_token().decode()})")]
        # Permissions do not stop the superuser from reading the file.
        if os.geteuid() != 0:
            rows.append(("unreadable", unreadable, "Permission denied"))
        return rows

    def test_a_missing_or_broken_library_is_one_fatal_line_and_status_101(self):
        with harness.TestEnv() as env:
            for name, make, reason in self.cases(env.tmp):
                with self.subTest(name):
                    folder = env.tmp / name.replace(" ", "-") / "bin"
                    folder.mkdir(parents=True)
                    program = folder / "pelorin-desktop"
                    shutil.copy2(harness.program(), program)
                    if make:
                        make(folder / LIBRARY)
                    result = env.run([str(program), "pelorin://lost"], timeout=60)
                    self.assertEqual(result.returncode, 101, result.stderr)
                    lines = result.stderr.splitlines()
                    prefix = f"Pelorin could not start: cannot load the web view library {folder / LIBRARY}: "
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith(prefix), lines[0])
                    self.assertIn(reason, lines[0][len(prefix):])
                    self.assertEqual(result.stdout, "")


class ForwardingLaunch(unittest.TestCase):
    def test_a_forwarding_launch_never_maps_the_web_engine(self):
        with harness.TestEnv() as env:
            instance = HeldInstance(env.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                link = "pelorin://open/chat?id=7"
                second = env.start([harness.program(), link])
                try:
                    (argv, cwd), invocation = instance.calls.get(timeout=60)
                except queue.Empty:
                    self.fail(f"no forwarded call; stderr: {second.stderr}")
                # The process is inside its forward now, waiting for the reply: GTK is
                # up, and the web engine is not (and will never be) loaded.
                self.assertTrue(second.running())
                files = mapped_files(second.pid)
                self.assertTrue(any("libgtk-3" in f for f in files), sorted(files))
                self.assertEqual(sorted(f for f in files if WEB_ENGINE.search(f)), [])
                self.assertFalse(any(LIBRARY in f for f in files))
                self.assertEqual(argv, [harness.program(), link])
                invocation.return_value(None)
                self.assertEqual(second.wait(30), 0, second.stderr)
                self.assertEqual(second.stderr, "")
            finally:
                instance.close()

    def test_a_launch_forwarded_while_the_first_instance_starts_delivers_its_link(self):
        with harness.TestEnv() as env:
            go = env.tmp / "go"
            first = env.start([harness.tool("launch-probe"), str(go)])
            first.wait_for_output(r"claimed serving", timeout=60)

            watcher = CallWatcher(env.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                link = "pelorin://early/1"
                second = env.start([harness.program(), link])
                argv, _cwd = watcher.calls.get(timeout=60)
                self.assertEqual(argv, [harness.program(), link])
            finally:
                watcher.close()
            # The first instance has claimed the name but built no application yet: the
            # forwarded call waits for it rather than finding nothing to deliver to.
            self.assertTrue(second.running(), second.stderr)
            go.touch()

            self.assertEqual(second.wait(60), 0, second.stderr)
            (env.tmp / "go.stop").touch()
            self.assertEqual(first.wait(30), 0, first.stderr)
            currents = [l for l in first.stdout.splitlines() if l.startswith("current")]
            self.assertEqual(currents, [f"current {link}"])


if __name__ == "__main__":
    harness.main()
