"""Pages of the real program that leave and come back while they talk to the shell
(tests/web/pages/bridge/lifecycle.html). One program walks through every case: the
first page goes on to the next one when it is done."""
import json
import re
import time
import unittest
import urllib.parse

import harness

PAGE = "/bridge/lifecycle.html"
WAIT = 90.0
# The test's xdg-mime: notes every registration of the schemes the page registers and
# holds "slowcall" for 3 s, so that the call is still on its way when the page reloads;
# everything else goes to the real xdg-mime.
XDG_MIME = """#!/bin/sh
case "$*" in
  *x-scheme-handler/slowcall) echo slowcall >> {log}; sleep 3; exit 0 ;;
  *x-scheme-handler/*call) echo "${{3#x-scheme-handler/}}" >> {log}; exit 0 ;;
esac
exec /usr/bin/xdg-mime "$@"
"""


class PageLifecycle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = harness.TestEnv(web=True).__enter__()
        env = cls.env
        try:
            cls.registrations = env.tmp / "registrations"
            xdg_mime = env.bin_dir / "xdg-mime"
            xdg_mime.write_text(XDG_MIME.format(log=cls.registrations))
            xdg_mime.chmod(0o755)
            reload_case = env.web.url(PAGE + "?case=reload&delay_ms=700")
            back_case = env.web.url(PAGE + "?" + urllib.parse.urlencode(
                {"case": "back", "cache": "1", "next": reload_case}))
            env.web.set_root("/scenario?" + urllib.parse.urlencode(
                {"action": "navigate", "url": back_case}))
            cls.app = env.start([harness.program()])
        except BaseException:
            env.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def wait_for(self, predicate, what, timeout=WAIT):
        """The data of the first report that matches."""
        deadline = time.monotonic() + timeout
        while True:
            found = [r["data"] for r in self.env.web.reports()
                     if isinstance(r["data"], dict) and predicate(r["data"])]
            if found:
                return found[0]
            if time.monotonic() > deadline or not self.app.running():
                tail = "".join(json.dumps(e) + "\n" for e in self.env.web.log()[-15:])
                self.fail(f"no report of {what}; web log ends:\n{tail}"
                          f"--- program stderr\n{self.app.stderr[-3000:]}")
            time.sleep(0.05)

    def test_a_page_that_comes_back_hears_its_events(self):
        # The page listens, goes to another page and comes back. The shell forgets a
        # page's listeners when the next page comes; a page restored from the engine's
        # back/forward cache would keep listeners that nothing reaches any more.
        first = self.wait_for(lambda d: d.get("case") == "back" and d.get("event") == "listening",
                              "the first listen")
        back = self.wait_for(lambda d: d.get("case") == "back" and d.get("visit", 0) > 1
                             or d.get("event") == "restored", "the page coming back")
        live = back["id"] if back["event"] == "listening" else first["id"]
        event = self.wait_for(lambda d: d.get("event") == "shell-event", "the emitted event",
                              timeout=20)
        self.assertEqual((event["payload"], event["id"]), ("after-back", live))
        # The shell named only the listener the page has now, none of an earlier visit's:
        # the registry does not grow with every load.
        self.assertEqual(event["named"], [live])

    def test_a_call_on_its_way_when_the_page_reloads_runs_once(self):
        # The reload stops the page's scheme request for "slowcall", which the shell has
        # received, and the one of "leavingcall", made by a beforeunload listener just
        # before: neither is sent again. "latecall", made while the reload is under way,
        # never reaches the shell through the scheme and goes once through the message
        # handler. The reloaded page's own call comes after every one of them.
        self.wait_for(lambda d: d.get("event") == "after-done", "the reloaded page's call")
        text = self.registrations.read_text() if self.registrations.exists() else ""
        calls = re.findall(r"^(\w+)$", text, re.M)
        self.assertEqual(sorted(calls), ["aftercall", "latecall", "leavingcall", "slowcall"])
        self.assertEqual(calls[-1], "aftercall")
        self.assertTrue(self.app.running())


if __name__ == "__main__":
    harness.main()
