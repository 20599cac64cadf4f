"""Integration-test harness: a throwaway desktop session for one test.

    import harness

    class Start(unittest.TestCase):
        def test_page_loads(self):
            with harness.TestEnv(web=True) as env:
                app = env.start([harness.program()])
                env.web.wait_for_report(lambda r: r["data"].get("event") == "load")
                ...

    if __name__ == "__main__":
        harness.main()

`TestEnv` makes a temporary HOME with the XDG folders under it, starts Xvfb on a free
display, a private session bus and (on request) the local HTTPS test web application,
runs programs with that environment, and on leaving stops every process it started by
its process id (and every process those left behind) and removes its folders.

The web application is reached under its real host names (the compiled-in address of
the program included) only inside the namespace that tests/harness/run_in_test_env.sh
makes; `main()` re-runs the test script through that wrapper when it is started
directly. Standard library only.
"""
from __future__ import annotations

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Iterable, Sequence

HARNESS_DIR = Path(__file__).resolve().parent
REPO_DIR = HARNESS_DIR.parent.parent
WEB_SERVER = REPO_DIR / "tests" / "web" / "server.py"
WRAPPER = HARNESS_DIR / "run_in_test_env.sh"
NO_ACTIVATION_BUS_CONFIG = HARNESS_DIR / "session-no-activation.conf"
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with python3-gi

OTHER_HOST = "other.pelorin.test"
SECOND_HTTPS_PORT = 8443
HTTP_PORT = 80

# The program's single-instance service, for tests that play the running instance.
SINGLE_INSTANCE_BUS_NAME = "app.pelorin.desktop.SingleInstance"
SINGLE_INSTANCE_PATH = "/app/pelorin/desktop/SingleInstance"
SINGLE_INSTANCE_INTERFACE = """
<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg type="as" name="argv" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>
"""

_PR_SET_CHILD_SUBREAPER = 36


class HarnessError(RuntimeError):
    pass


# ----------------------------------------------------------------------------------
# Where things come from


def in_test_namespace() -> bool:
    return bool(os.environ.get("PELORIN_TEST_TLS_DIR"))


def program() -> str:
    """The program under test, as ctest hands it over (PELORIN_PROGRAM)."""
    path = os.environ.get("PELORIN_PROGRAM", "")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError(f"PELORIN_PROGRAM is not an executable file: {path!r}")
    return path


def tool(name: str) -> str:
    """A build product handed over by ctest as PELORIN_TOOL_<NAME> (dashes as _)."""
    key = "PELORIN_TOOL_" + name.upper().replace("-", "_")
    path = os.environ.get(key, "")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError(f"{key} is not an executable file: {path!r}")
    return path


def app_url() -> str:
    return os.environ.get("PELORIN_APP_URL", "https://app.pelorin.nl")


def main(argv: Sequence[str] | None = None) -> None:
    """unittest.main(), inside the test namespace (re-running through the wrapper
    when needed)."""
    if not in_test_namespace():
        args = ["sh", str(WRAPPER), SYSTEM_PYTHON, os.path.abspath(sys.argv[0]),
                *sys.argv[1:]]
        os.execvp("sh", args)
    unittest.main(argv=argv)


# ----------------------------------------------------------------------------------
# Processes


def _children_of(pid: int) -> list[int]:
    result = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            result += [int(p) for p in (task / "children").read_text().split()]
        except OSError:
            pass
    return result


def descendants(pid: int) -> list[int]:
    """Every living descendant of pid, parents before their children."""
    order, queue = [], [pid]
    while queue:
        for child in _children_of(queue.pop(0)):
            order.append(child)
            queue.append(child)
    return order


def _alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def stop_pid(pid: int, grace: float = 3.0) -> None:
    """SIGTERM, then SIGKILL after `grace` seconds."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 2.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if not _alive(pid):
                return
            time.sleep(0.02)


def memory_kib(pid: int, include_descendants: bool = True) -> dict[str, int]:
    """Proportional (Pss) and resident (Rss) memory in KiB of pid and, by default, of
    all its descendants (a web engine's helper processes)."""
    totals = {"pss": 0, "rss": 0, "processes": 0}
    pids = [pid] + (descendants(pid) if include_descendants else [])
    for p in pids:
        try:
            text = Path(f"/proc/{p}/smaps_rollup").read_text()
        except OSError:
            continue
        totals["processes"] += 1
        for line in text.splitlines():
            name, _, rest = line.partition(":")
            if name in ("Pss", "Rss"):
                totals[name.lower()] += int(rest.split()[0])
    return totals


@dataclass
class Completed:
    argv: list[str]
    returncode: int
    stdout: str
    stderr: str
    seconds: float


class Background:
    """A program started in the background. Its standard output and error are
    collected by threads; `wait_for_output` waits for a pattern in them."""

    def __init__(self, argv: Sequence[str], env: dict[str, str], cwd: str | None):
        self.argv = list(argv)
        self.started_at = time.monotonic()
        env = dict(env)
        env["PELORIN_EXEC_START_NS"] = str(time.monotonic_ns())
        self.process = subprocess.Popen(self.argv, env=env, cwd=cwd,
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pid = self.process.pid
        self._lock = threading.Condition()
        self._out: list[str] = []
        self._err: list[str] = []
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self._out),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self._err),
                             daemon=True),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, sink: list[str]) -> None:
        for raw in iter(stream.readline, b""):
            with self._lock:
                sink.append(raw.decode("utf-8", "replace"))
                self._lock.notify_all()
        stream.close()

    @property
    def stdout(self) -> str:
        with self._lock:
            return "".join(self._out)

    @property
    def stderr(self) -> str:
        with self._lock:
            return "".join(self._err)

    def wait_for_output(self, pattern: str, timeout: float = 20.0,
                        stream: str = "stdout") -> re.Match:
        """Waits until the pattern matches a line of stdout (or "stderr")."""
        regex = re.compile(pattern)
        sink = self._out if stream == "stdout" else self._err
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for line in sink:
                    match = regex.search(line)
                    if match:
                        return match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.process.poll() is not None
                                      and not any(r.is_alive() for r in self._readers)):
                    raise HarnessError(
                        f"{self.argv[0]}: no {stream} line matching {pattern!r} "
                        f"(exit status {self.process.poll()})\n--- stdout\n"
                        f"{''.join(self._out)}--- stderr\n{''.join(self._err)}")
                self._lock.wait(min(remaining, 0.1))

    def running(self) -> bool:
        return self.process.poll() is None

    def wait(self, timeout: float = 20.0) -> int:
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired as e:
            raise HarnessError(f"{self.argv[0]} still runs after {timeout} s") from e
        for reader in self._readers:
            reader.join(2.0)
        return status

    def stop(self, grace: float = 3.0) -> int | None:
        """Stops the program, then whatever it started and left running, by
        process id."""
        helpers = descendants(self.pid)
        stop_pid(self.pid, grace)
        for pid in reversed(helpers + descendants(self.pid)):
            stop_pid(pid, 1.0)
        try:
            return self.wait(5.0)
        except HarnessError:
            return None


# ----------------------------------------------------------------------------------
# The local HTTPS web application


def _matches(entry: dict, predicate) -> bool:
    if callable(predicate):
        try:
            return bool(predicate(entry))
        except (KeyError, TypeError, AttributeError):
            return False
    return all(entry.get(k) == v for k, v in predicate.items())


class WebApp:
    """Handle of a running tests/web/server.py: addresses and its log."""

    def __init__(self, env: "TestEnv", root: str):
        url = urllib.parse.urlsplit(app_url())
        self.app_host = url.hostname or "127.0.0.1"
        self.app_port = url.port or 443
        self.sub_host = "sub." + self.app_host
        self.other_host = OTHER_HOST
        # Resolves to the server, but the server's certificate does not name it.
        self.untrusted_host = os.environ.get("PELORIN_TEST_UNTRUSTED_HOST", "")
        self.second_port = SECOND_HTTPS_PORT if self.app_port != SECOND_HTTPS_PORT else 9443
        self.http_port = HTTP_PORT
        self.log_path = env.tmp / "web.log"
        self.log_path.touch()
        tls = os.environ["PELORIN_TEST_TLS_DIR"]
        self.ca_file = os.path.join(tls, "ca.crt")
        argv = [SYSTEM_PYTHON, str(WEB_SERVER), "--tls-dir", tls, "--log", str(self.log_path),
                "--https-port", str(self.app_port), "--https-port", str(self.second_port),
                "--http-port", str(self.http_port), "--root", root]
        self.process = env.start(argv, minimal_env=True)
        self.process.wait_for_output(r"^ready$", timeout=15)

    # Addresses -------------------------------------------------------------------

    def origin(self, host: str | None = None, port: int | None = None,
               scheme: str = "https") -> str:
        host = host or self.app_host
        default = 443 if scheme == "https" else 80
        port = port if port is not None else (self.app_port if scheme == "https"
                                              else self.http_port)
        return f"{scheme}://{host}" + ("" if port == default else f":{port}")

    def url(self, path: str = "/", **origin) -> str:
        return self.origin(**origin) + path

    def scenario(self, action: str, *urls: str, host: str | None = None,
                 **params) -> str:
        """Address of a generated page that performs `action` on each url."""
        query = [("action", action)] + [("url", u) for u in urls] + \
                [(k, str(v)) for k, v in params.items()]
        return self.url("/scenario?" + urllib.parse.urlencode(query), host=host)

    def download_url(self, filename: str, host: str | None = None, **params) -> str:
        query = [("filename", filename)] + [(k, str(v)) for k, v in params.items()]
        return self.url("/download?" + urllib.parse.urlencode(query), host=host)

    def reporting_data_url(self, title: str = "data document") -> str:
        """A data: address of an HTML document that reports {"event": "load"} to the
        web application's origin."""
        report_url = json.dumps(self.url("/report")).replace("</", "<\\/")
        document = (f"<!doctype html><title>{title}</title><script>"
                    f"fetch({report_url}, {{method: 'POST', headers: {{'Content-Type': "
                    f"'text/plain'}}, body: JSON.stringify({{event: 'load', href: "
                    f"String(location.href), top: window === window.top}})}});"
                    f"</script><p>{title}</p>")
        return "data:text/html;charset=utf-8," + urllib.parse.quote(document, safe="")

    def set_root(self, target: str) -> None:
        """Makes "/" of every host serve `target` (a path with query, or an address
        on the web application's origin)."""
        if target.startswith(self.origin() + "/"):
            target = target[len(self.origin()):]
        self._control("root", to=target)

    def open_gate(self, name: str) -> None:
        """Lets a gated scenario page (parameter gate=P) take its step waiting on the
        gate `name` ("P-i" for step i)."""
        self._control("gate", open=name)

    def _control(self, what: str, **params) -> None:
        import ssl
        import urllib.request
        context = ssl.create_default_context(cafile=self.ca_file)
        control = self.url(f"/__control/{what}?" + urllib.parse.urlencode(params))
        with urllib.request.urlopen(control, context=context, timeout=10) as reply:
            reply.read()

    # The log ---------------------------------------------------------------------

    def log(self) -> list[dict]:
        entries = []
        with open(self.log_path, encoding="utf-8") as f:
            for line in f:
                if line.endswith("\n"):
                    entries.append(json.loads(line))
        return entries

    def requests(self, predicate=None) -> list[dict]:
        return [e for e in self.log() if e["kind"] == "request"
                and (predicate is None or _matches(e, predicate))]

    def reports(self, predicate=None) -> list[dict]:
        """Reports of pages; a dict predicate matches the report's data fields."""
        result = []
        for e in self.log():
            if e["kind"] != "report":
                continue
            data = e["data"] if isinstance(e["data"], dict) else {}
            if predicate is None or (_matches(e, predicate) if callable(predicate)
                                     else _matches(data, predicate)):
                result.append(e)
        return result

    def wait_for_report(self, predicate, timeout: float = 20.0) -> dict:
        return self._wait(lambda: self.reports(predicate), timeout, f"report {predicate}")

    def wait_for_request(self, predicate, timeout: float = 20.0) -> dict:
        return self._wait(lambda: self.requests(predicate), timeout, f"request {predicate}")

    def _wait(self, find: Callable[[], list], timeout: float, what: str) -> dict:
        deadline = time.monotonic() + timeout
        while True:
            found = find()
            if found:
                return found[0]
            if time.monotonic() >= deadline:
                tail = "".join(json.dumps(e) + "\n" for e in self.log()[-20:])
                raise HarnessError(f"no {what} within {timeout} s; log ends:\n{tail}")
            time.sleep(0.05)


class ResettingListener:
    """Stands on the web application's port while its server is down: accepts every
    connection and resets it at once, as a host whose server is not up yet, and notes
    the time.monotonic() of each, so that a test sees every attempt of the program.
    stop() frees the port for the real server (TestEnv.start_web)."""

    def __init__(self, port: int | None = None):
        import socket
        self.port = port or (urllib.parse.urlsplit(app_url()).port or 443)
        self.times: list[float] = []
        self._lock = threading.Lock()
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", self.port))
        self._socket.listen(16)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self) -> None:
        import socket
        import struct
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            with self._lock:
                self.times.append(time.monotonic())
            # Linger 0: the close sends a reset instead of an orderly end.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()

    def connection_times(self) -> list[float]:
        with self._lock:
            return list(self.times)

    def wait_for_connections(self, count: int, timeout: float = 60.0) -> list[float]:
        deadline = time.monotonic() + timeout
        while len(self.connection_times()) < count:
            if time.monotonic() >= deadline:
                raise HarnessError(f"{len(self.connection_times())} of {count} connections "
                                   f"within {timeout} s")
            time.sleep(0.02)
        return self.connection_times()

    def stop(self) -> None:
        import socket
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._socket.close()
        self._thread.join(5)


# ----------------------------------------------------------------------------------
# Recording stand-ins for commands


class CommandRecorder:
    """Commands put first on PATH that record each call and then exit with a given
    status (or hang). Each call records argv, the working directory, and the
    process's parent, session and group ids (to see whether it was started detached).
    The commands are /bin/sh scripts, so they answer within milliseconds even on a
    busy machine (callers may give a command only 250 ms to fail)."""

    SCRIPT = """#!/bin/sh
f={calls}/$(/bin/date +%s%N)-$$
if [ $# -gt 0 ]; then printf '%s\\0' "$@"; fi > "$f.args"
/bin/cat /proc/$$/stat > "$f.stat"
/bin/pwd > "$f.cwd"
echo {name} > "$f.tmp" && /bin/mv "$f.tmp" "$f.name"
{ending}
"""

    def __init__(self, bin_dir: Path, calls_dir: Path):
        self.bin_dir = bin_dir
        self.calls_dir = calls_dir
        calls_dir.mkdir(parents=True, exist_ok=True)

    def add(self, name: str, status: int = 0, hang: bool = False) -> None:
        if not re.fullmatch(r"[A-Za-z0-9._+-]+", name):
            raise HarnessError(f"not a command name: {name!r}")
        ending = "exec /bin/sleep 3600" if hang else f"exit {int(status)}"
        script = self.bin_dir / name
        script.write_text(self.SCRIPT.format(calls=self.calls_dir, name=name, ending=ending))
        script.chmod(0o755)

    def calls(self, name: str | None = None) -> list[dict]:
        """Calls in the order they were made: name, argv (without the program), pid,
        ppid, pgid, sid, cwd."""
        entries = []
        for done in sorted(self.calls_dir.glob("*.name"),
                           key=lambda p: int(p.stem.split("-")[0])):
            base = done.with_suffix("")
            fields = (base.with_suffix(".stat").read_text().rsplit(")", 1)[1].split())
            args = base.with_suffix(".args").read_bytes().decode("utf-8", "surrogateescape")
            entry = {
                "name": done.read_text().strip(),
                "argv": args.split("\0")[:-1] if args else [],
                "pid": int(base.name.split("-")[1]),
                "ppid": int(fields[1]),
                "pgid": int(fields[2]),
                "sid": int(fields[3]),
                "cwd": base.with_suffix(".cwd").read_text().rstrip("\n"),
            }
            if name is None or entry["name"] == name:
                entries.append(entry)
        return entries

    def wait_for_calls(self, count: int, name: str | None = None,
                       timeout: float = 10.0) -> list[dict]:
        deadline = time.monotonic() + timeout
        while True:
            found = self.calls(name)
            if len(found) >= count or time.monotonic() >= deadline:
                return found
            time.sleep(0.02)


# ----------------------------------------------------------------------------------
# The session


@dataclass
class TestEnv:
    """One throwaway session; use as a context manager.

    display: start Xvfb (DISPLAY is set); bus: start a private session bus
    (DBUS_SESSION_BUS_ADDRESS is set); bus_config: a dbus-daemon configuration file
    instead of the standard session one (NO_ACTIVATION_BUS_CONFIG: no service is
    started on demand); web: start the test web application (`env.web`), serving
    `web_root` at "/"; user_dirs: lines for $XDG_CONFIG_HOME/user-dirs.dirs, e.g.
    {"DOWNLOAD": "$HOME/Downloads"} (the folders are made)."""

    display: bool = True
    bus: bool = True
    bus_config: str | os.PathLike | None = None
    web: bool | WebApp = False
    web_root: str = "/index.html"
    user_dirs: dict[str, str] = field(default_factory=dict)

    # Only one TestEnv may be open at a time in a process: leaving one stops every
    # process that this process still has below it.

    def __enter__(self) -> "TestEnv":
        self._started: list[Background] = []
        self._tmpdir = tempfile.mkdtemp(prefix="pelorin-env.")
        self.tmp = Path(self._tmpdir)
        try:
            self._enter()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _enter(self) -> None:
        # Processes that our programs leave behind become ours, so they are found
        # and stopped too.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

        self.home = self.tmp / "home"
        self.runtime_dir = self.tmp / "runtime"
        self.bin_dir = self.tmp / "bin"
        for d in (self.home / ".config", self.home / ".local" / "share",
                  self.home / ".local" / "state", self.home / ".cache", self.bin_dir):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700)
        self.env = self._base_environment()
        self.commands = CommandRecorder(self.bin_dir, self.tmp / "command-calls")
        if self.user_dirs:
            self.write_user_dirs(self.user_dirs)
        self.display_name = self._start_xvfb() if self.display else None
        self.bus_address = self._start_bus() if self.bus else None
        if self.web:
            self.start_web(self.web_root)

    def _base_environment(self) -> dict[str, str]:
        keep = ("PATH", "LANG", "LC_ALL", "TMPDIR", "PELORIN_APP_URL", "PELORIN_PROGRAM",
                "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
        env = {k: os.environ[k] for k in keep if k in os.environ}
        env["PATH"] = f"{self.bin_dir}:{env.get('PATH', '/usr/bin:/bin')}"
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "XDG_STATE_HOME": str(self.home / ".local" / "state"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            # No accessibility bus: it would start at-spi services on the private bus
            # that no test looks at.
            "NO_AT_BRIDGE": "1",
        })
        return env

    def write_user_dirs(self, dirs: dict[str, str]) -> Path:
        """Writes user-dirs.dirs and makes the folders."""
        path = self.home / ".config" / "user-dirs.dirs"
        lines = []
        for name, value in dirs.items():
            lines.append(f'XDG_{name}_DIR="{value}"\n')
            folder = value.replace("$HOME", str(self.home), 1)
            Path(folder).mkdir(parents=True, exist_ok=True)
        path.write_text("".join(lines))
        return path

    def _start_xvfb(self) -> str:
        read_fd, write_fd = os.pipe()
        try:
            # No lock file: the socket folder is the namespace's own (run_in_test_env.sh).
            argv = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"]
            if in_test_namespace():
                argv.append("-nolock")
            proc = subprocess.Popen(argv, pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env={"PATH": self.env["PATH"]})
        finally:
            os.close(write_fd)
        self._started.append(_Adopted(proc, "Xvfb"))
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise HarnessError(f"Xvfb did not start: {proc.stderr.read().decode()!r}")
        display = f":{number}"
        # Xvfb names its display once it listens; ask it once to be sure it answers.
        deadline = time.monotonic() + 10
        while subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                raise HarnessError(f"Xvfb on {display} does not answer")
            time.sleep(0.05)
        self.env["DISPLAY"] = display
        return display

    def _start_bus(self) -> str:
        config = (f"--config-file={self.bus_config}" if self.bus_config is not None
                  else "--session")
        # --nofork keeps the daemon our own child, so that nothing can lose it.
        bus = self.start(["dbus-daemon", config, "--nofork", "--nopidfile",
                          "--print-address=1"])
        address = bus.wait_for_output(r"^(unix:\S+)", timeout=10).group(1)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        return address

    def start_web(self, root: str = "/index.html") -> WebApp:
        """Starts the test web application now: with web=False the session begins
        with the application's server down."""
        self.web = WebApp(self, root)
        return self.web

    # Running programs --------------------------------------------------------------

    def environment(self, extra: dict[str, str | None] | None = None) -> dict[str, str]:
        env = dict(self.env)
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    def run(self, argv: Sequence[str], *, env: dict[str, str | None] | None = None,
            timeout: float = 60.0, cwd: str | os.PathLike | None = None) -> Completed:
        """Runs a program to its end; a program that outlives `timeout` is stopped
        (with what it started) and fails the call."""
        started = time.monotonic()
        proc = Background(argv, self.environment(env), str(cwd) if cwd else None)
        self._started.append(proc)
        try:
            status = proc.wait(timeout)
        except HarnessError:
            proc.stop()
            raise HarnessError(f"{argv[0]} did not end within {timeout} s\n--- stdout\n"
                               f"{proc.stdout}--- stderr\n{proc.stderr}") from None
        return Completed(list(argv), status, proc.stdout, proc.stderr,
                         time.monotonic() - started)

    def start(self, argv: Sequence[str], *, env: dict[str, str | None] | None = None,
              cwd: str | os.PathLike | None = None, minimal_env: bool = False) -> Background:
        """Starts a program in the background; it is stopped when the env closes."""
        environment = ({"PATH": self.env["PATH"], "HOME": self.env["HOME"]} if minimal_env
                       else self.environment(env))
        proc = Background(argv, environment, str(cwd) if cwd else None)
        self._started.append(proc)
        return proc

    # Leaving -------------------------------------------------------------------------

    def close(self) -> None:
        # Newest first: the programs under test before the web app, the bus and Xvfb.
        for proc in reversed(getattr(self, "_started", [])):
            proc.stop()
        # Anything else our programs left behind was handed to us (subreaper).
        for pid in reversed(descendants(os.getpid())):
            stop_pid(pid, 1.0)
        self._reap()
        shutil.rmtree(self._tmpdir, ignore_errors=True)

    @staticmethod
    def _reap() -> None:
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return


class _Adopted:
    """A Popen that the env stops on leaving, like a Background."""

    def __init__(self, proc: subprocess.Popen, name: str):
        self.process = proc
        self.pid = proc.pid
        self.name = name

    def running(self) -> bool:
        return self.process.poll() is None

    def stop(self) -> None:
        stop_pid(self.pid)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        if self.process.stderr:
            self.process.stderr.close()
