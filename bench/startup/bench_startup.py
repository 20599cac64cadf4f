"""Time from exec to the first ready report of the main loop, for the program's own
start-up (setup routine replaced by one that reports and exits) and for the floor
(GTK initialised, one loop iteration). Runs inside one Xvfb and one private bus."""
import os
import statistics
import subprocess
import sys
import time

RUNS = int(os.environ.get("PELORIN_BENCH_RUNS", "15"))


def measure(cmd):
    """Both programs print "ready ..." at their first ready report: the probe the
    monotonic time in ns, the floor "ms=" and the milliseconds since the exec time
    handed to it in PELORIN_EXEC_START_NS."""
    samples = []
    for _ in range(RUNS + 2):
        start = time.monotonic_ns()
        env = dict(os.environ, PELORIN_EXEC_START_NS=str(start), NO_AT_BRIDGE="1")
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=60, env=env)
        if out.returncode != 0:
            sys.exit(f"{cmd[0]} failed: {out.returncode} {out.stderr}")
        value = next(l for l in out.stdout.splitlines() if l.startswith("ready ")).split()[1]
        if value.startswith("ms="):
            samples.append(float(value[3:]))
        else:
            samples.append((int(value) - start) / 1e6)
    return samples[2:]  # the first runs warm the page cache


def main():
    probe, floor = sys.argv[1], sys.argv[2]
    ours = measure([probe, "ready-exit"])
    base = measure([floor])
    m_ours, m_base = statistics.median(ours), statistics.median(base)
    print(f"exec to first ready report, median of {RUNS} runs:")
    print(f"  pelorin start-up : {m_ours:8.1f} ms (min {min(ours):.1f})")
    print(f"  GTK floor        : {m_base:8.1f} ms (min {min(base):.1f})")
    print(f"  ratio            : {m_ours / m_base:8.2f}x")


if __name__ == "__main__":
    main()
