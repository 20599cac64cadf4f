"""Started while the web application's server is down: how much CPU time the program
(with the web engine's processes) spends while it waits, and how soon after the server
comes up the page is requested. Prints figures; fails only when the page never comes.

    PELORIN_BENCH_DOWN_SECONDS   how long the server stays down (default 40; 300 for
                                 the five-minute run, which CI does not make)
"""
import os
import sys
import time
import unittest
from pathlib import Path

import harness

TICKS = os.sysconf("SC_CLK_TCK")
SETTLED = 15.0  # by then the attempts come every 10 s


def cpu_seconds(pid):
    """User and system time of pid and its living descendants."""
    total = 0
    for p in [pid] + harness.descendants(pid):
        try:
            fields = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / TICKS


class Offline(unittest.TestCase):
    def test_waiting_for_the_server(self):
        down = float(os.environ.get("PELORIN_BENCH_DOWN_SECONDS", "40"))
        with harness.TestEnv(web=False) as env:
            started = time.monotonic()
            app = env.start([harness.program()])
            time.sleep(max(0.0, started + SETTLED - time.monotonic()))
            first = (time.monotonic(), cpu_seconds(app.pid))
            time.sleep(max(0.0, started + down - time.monotonic()))
            last = (time.monotonic(), cpu_seconds(app.pid))
            self.assertTrue(app.running(), app.stderr[-2000:])
            window = last[0] - first[0]
            used = last[1] - first[1]
            print(f"server down {down:.0f} s: CPU time {used:.2f} s over the "
                  f"{window:.1f} s after the first {SETTLED:.0f} s "
                  f"({100 * used / window:.2f} % of one core, program and web engine)",
                  flush=True)
            env.start_web()
            up = time.monotonic()
            request = env.web.wait_for_request({"path": "/"}, timeout=60)
            print(f"server up {up - started:.1f} s after the start: page requested "
                  f"{request['time'] - up:.1f} s later", flush=True)


if __name__ == "__main__":
    harness.main(sys.argv[:1])
