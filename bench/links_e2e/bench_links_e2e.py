"""A second launch of the real program with a link, while the first instance shows a
page that listens for "pelorin-link" (tests/web/pages/links/driver.html):

  exit      exec of the second launch -> its exit with status 0
  link      exec of the second launch -> the page's report of "pelorin-link" reaching
            the test web application (the report's own trip, a local HTTPS request,
            is included)
  floor     exec -> exit of a process that initialises GTK and makes one D-Bus method
            call (Peer.Ping) to the running instance
  gio floor the same without GTK (when built)

Prints the median, minimum and 90th percentile of PELORIN_BENCH_RUNS runs (default 30),
the rounds interleaved, and the exit time as a ratio of each floor.
"""
import os
import statistics
import subprocess
import time

import harness

RUNS = int(os.environ.get("PELORIN_BENCH_RUNS", "30"))
BUS_NAME = "app.pelorin.desktop.SingleInstance"
OBJECT_PATH = "/app/pelorin/desktop/SingleInstance"


def figures(samples):
    ordered = sorted(samples)
    p90 = ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]
    return f"median {statistics.median(ordered):7.1f} ms  min {ordered[0]:7.1f}  p90 {p90:7.1f}"


def timed_run(env, argv):
    start = time.monotonic()
    done = subprocess.run(argv, env=env.environment(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    end = time.monotonic()
    if done.returncode != 0:
        raise harness.HarnessError(f"{argv[0]} ended with {done.returncode}: {done.stderr[-2000:]}")
    return start, end


def main():
    with harness.TestEnv(web=True) as env:
        env.web.set_root("/links/driver.html")
        first = env.start([harness.program(), "--hidden"])
        env.web.wait_for_report({"event": "listening"}, timeout=90)
        program = harness.program()

        floors = {"GTK + one D-Bus call floor": os.environ["PELORIN_LINKS_GTK_FLOOR"]}
        if os.environ.get("PELORIN_LINKS_GIO_FLOOR"):
            floors["GIO-only one D-Bus call floor"] = os.environ["PELORIN_LINKS_GIO_FLOOR"]

        # One round times the launch and every floor in turn, so that a change in the
        # machine's load falls on all of them alike.
        exit_ms, link_ms = [], []
        floor_ms = {name: [] for name in floors}
        for i in range(RUNS + 2):
            link = f"pelorin://bench/{i}"
            start, end = timed_run(env, [program, link])
            report = env.web.wait_for_report(
                {"event": "shell-event", "name": "pelorin-link", "payload": link}, timeout=20)
            floor_times = {name: timed_run(env, [floor, BUS_NAME, OBJECT_PATH])
                           for name, floor in floors.items()}
            if i >= 2:  # the first runs warm the page cache
                exit_ms.append((end - start) * 1000)
                link_ms.append((report["time"] - start) * 1000)
                for name, (floor_start, floor_end) in floor_times.items():
                    floor_ms[name].append((floor_end - floor_start) * 1000)
        if not first.running():
            raise harness.HarnessError("the first instance ended during the benchmark")

        print(f"second launch with a link, {RUNS} runs; load average {os.getloadavg()[0]:.1f}:")
        print(f"  exec -> exit 0                 : {figures(exit_ms)}")
        print(f"  exec -> page got pelorin-link  : {figures(link_ms)}")
        for name, samples in floor_ms.items():
            print(f"  {name:31s}: {figures(samples)}")
        for name, samples in floor_ms.items():
            ratio = statistics.median(exit_ms) / statistics.median(samples)
            print(f"  exit / {name:24s}: {ratio:7.2f}x")


if __name__ == "__main__":
    if not harness.in_test_namespace():
        harness.main()
    main()
