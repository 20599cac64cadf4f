"""A page of the real program (tests/web/pages/outside/flood.html) first waits 3 s (the
figure to compare with), then clicks 500 links to
another origin by script, then a data: frame moves itself to another origin every 30 ms
for 3 s, while it calls "plugin:app|version" one call after the other. The stand-in
xdg-open keeps running, as an opener that waits for its browser does. Prints the
longest wait of a call in each flood, the openers started, and the program's threads
before and after. Figures only; it fails only when it cannot run."""
import subprocess
import sys
import urllib.parse
from pathlib import Path

import harness

WAIT = 120.0


def threads(pid):
    return int(next(line.split()[1] for line in Path(f"/proc/{pid}/status").read_text()
                    .splitlines() if line.startswith("Threads:")))


def main():
    with harness.TestEnv(web=True, user_dirs={"DOWNLOAD": "$HOME/Downloads"}) as env:
        env.commands.add("xdg-open", hang=True)
        web = env.web
        foreign = web.url("/index.html", host=web.other_host)
        page = web.url("/outside/flood.html?" + urllib.parse.urlencode(
            {"foreign": foreign, "phases": "idle,clicks,frame"}))
        # The page reads its query: it must be its own address, not what "/" serves.
        env.web.set_root(web.scenario("navigate", page))
        app = env.start([harness.program()])
        env.web.wait_for_report(lambda e: e["data"].get("event") == "load" and
                                e["data"].get("href") == page, timeout=WAIT)
        before = threads(app.pid)
        waits = {}
        for phase in ("idle", "clicks", "frame"):
            done = env.web.wait_for_report({"event": "phase-done", "phase": phase},
                                           timeout=WAIT)
            waits[phase] = done["data"]["max_call_ms"]
        env.web.wait_for_report({"event": "click-ready"}, timeout=WAIT)
        after = threads(app.pid)
        if not app.running():
            raise harness.HarnessError("the program ended during the benchmark")
        openers = env.commands.calls("xdg-open")
        print("500 scripted clicks on links to another origin, then a data: frame moving "
              "itself every 30 ms for 3 s, with an opener that keeps running:")
        for phase, ms in waits.items():
            print(f"  longest wait of plugin:app|version, {phase:7}: {ms} ms")
        print(f"  openers started                          : {len(openers)}")
        print(f"  program threads before / after           : {before} / {after}")


if __name__ == "__main__":
    try:
        main()
    except (harness.HarnessError, subprocess.SubprocessError) as e:
        print(f"benchmark could not run: {e}", file=sys.stderr)
        sys.exit(1)
