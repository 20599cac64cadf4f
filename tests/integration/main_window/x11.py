"""Small X11 helpers for tests: what a window manager would send or show. Xvfb runs
without a window manager, so a close button press is sent as the window manager
sends it: a WM_DELETE_WINDOW client message."""
import ctypes
import os
import re
import subprocess
import time

_xlib = ctypes.CDLL("libX11.so.6")
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

_CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(display: str, window: int) -> None:
    dpy = _xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = _xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = _xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        _xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        _xlib.XFlush(dpy)
    finally:
        _xlib.XCloseDisplay(dpy)


def _run(env, *argv) -> str:
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60).stdout


def find_windows(env, name: str, visible_only: bool = False) -> list[int]:
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", f"^{name}$"]
    return [int(w) for w in _run(env, *args).split()]


def wait_for_window(env, name: str, visible_only: bool = False, timeout: float = 30) -> int:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = find_windows(env, name, visible_only)
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError(f"no window named {name!r} (visible_only={visible_only})")


def map_state(env, window: int) -> str:
    match = re.search(r"Map State:\s*(\w+)", _run(env, "xwininfo", "-id", str(window)))
    return match.group(1) if match else ""


def size(env, window: int) -> tuple[int, int]:
    out = _run(env, "xwininfo", "-id", str(window))
    return (int(re.search(r"Width:\s*(\d+)", out).group(1)),
            int(re.search(r"Height:\s*(\d+)", out).group(1)))


def normal_hints(env, window: int) -> str:
    return _run(env, "xprop", "-id", str(window), "WM_NORMAL_HINTS")


def start_openbox(test_env):
    """Starts openbox in the test environment's display; returns once it manages the screen."""
    wm = test_env.start(["openbox", "--sm-disable"])
    env = test_env.environment()
    deadline = time.monotonic() + 30
    # openbox announces itself on the root window once it manages the screen.
    while "window id" not in _run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
        if time.monotonic() > deadline:
            raise AssertionError("openbox did not take the screen within 30 s")
        time.sleep(0.05)
    return wm
