"""Exec to the first load of the web application's page, and the memory of every
process involved once it has loaded: the program against the floor (one GtkWindow with
one WebKitWebView on the same address), side by side in one run, inside one harness
session (Xvfb, private bus, the local HTTPS test application).

The load is timed the same way for both: from just before exec to the moment the
server receives the page's report of its load event (CLOCK_MONOTONIC on both sides).
The floor also prints its own load-finished figure. Memory is the proportional set
size (PSS) summed over the program and its web-engine helpers, 1 s after the load.
Goals: at most 1.05 x the floor's time and 1.10 x its memory. Figures only: this
never fails on a speed.

The program is also set against itself without the page API scripts (the same start-up
with the context's scripts left out), and the time the five scripts take to run in a
page is measured between two time marks at document start (goal: under 2 ms)."""
import os
import re
import statistics
import sys
import time

import harness

RUNS = int(os.environ.get("PELORIN_BENCH_RUNS", "7"))
SETTLE_S = 1.0


def one_run(env, argv, page):
    proc = env.start(argv)
    started = proc.started_at
    try:
        report = env.web.wait_for_report(
            lambda r: r["time"] > started and r["data"].get("event") == "load"
            and r["data"].get("href") == page and r["data"].get("top"), timeout=60)
        load_ms = (report["time"] - started) * 1000.0
        self_ms = None
        if "floor" in os.path.basename(argv[0]):
            self_ms = float(proc.wait_for_output(r"load-finished ms=(\S+)").group(1))
        time.sleep(SETTLE_S)
        memory = harness.memory_kib(proc.pid)
        return load_ms, self_ms, memory
    finally:
        proc.stop()


def summary(runs):
    return {
        "load_ms": statistics.median(r[0] for r in runs),
        "load_min_ms": min(r[0] for r in runs),
        "self_ms": statistics.median(r[1] for r in runs) if runs[0][1] is not None else None,
        "pss_mib": statistics.median(r[2]["pss"] for r in runs) / 1024.0,
        "rss_mib": statistics.median(r[2]["rss"] for r in runs) / 1024.0,
        "processes": runs[-1][2]["processes"],
    }


def measure(env, commands, page):
    """Runs the commands in turn, RUNS times each, after one warm-up run of each
    (file cache, web-engine data folders); taking turns spreads the machine's other
    load over both. A command whose page never loads is dropped with a line."""
    runs = {name: [] for name in commands}
    for round_number in range(RUNS + 1):
        for name, argv in list(commands.items()):
            try:
                result = one_run(env, argv, page)
            except harness.HarnessError as e:
                print(f"{name}: no page load seen ({str(e).splitlines()[0]})")
                del commands[name]
                runs.pop(name)
                continue
            if round_number > 0:
                runs[name].append(result)
    return {name: summary(r) for name, r in runs.items()}


def main():
    with harness.TestEnv(web=True) as env:
        page = env.web.url("/")
        commands = {"floor (web view)": [harness.tool("pelorin-floor-webview"), page]}
        if os.environ.get("PELORIN_PROGRAM"):
            commands["program"] = [harness.program()]
            if os.environ.get("PELORIN_TOOL_PELORIN_WITHOUT_PAGE_API"):
                commands["no page API"] = [harness.tool("pelorin-without-page-api")]
        results = measure(env, commands, page)
        script_time = None
        if os.environ.get("PELORIN_TOOL_PELORIN_PAGE_API_SCRIPT_TIME"):
            script_time = env.run([harness.tool("pelorin-page-api-script-time"), page, "21"],
                                  timeout=180)
            marks_alone = env.run([harness.tool("pelorin-page-api-script-time"), page, "21", "--empty"],
                                  timeout=180)
    floor = results.get("floor (web view)")
    program = results.get("program")
    if floor is None:
        return 1  # the floor must load: the set-up is broken

    print(f"exec to the first load of {page}, median of {RUNS} runs "
          f"(memory {SETTLE_S:.0f} s after the load):")
    print(f"  {'':16} {'load ms':>9} {'min ms':>9} {'PSS MiB':>9} {'RSS MiB':>9} {'procs':>6}")
    for name, row in results.items():
        print(f"  {name:16} {row['load_ms']:9.1f} {row['load_min_ms']:9.1f} "
              f"{row['pss_mib']:9.1f} {row['rss_mib']:9.1f} {row['processes']:6d}")
    print(f"  floor's own load-finished figure: {floor['self_ms']:.1f} ms")
    if program:
        print(f"  ratio program/floor: time {program['load_ms'] / floor['load_ms']:.3f} "
              f"(goal <= 1.05), memory {program['pss_mib'] / floor['pss_mib']:.3f} "
              f"(goal <= 1.10)")
    without = results.get("no page API")
    if program and without:
        print(f"  page API: program {program['load_ms']:.1f} ms against {without['load_ms']:.1f} ms "
              f"without it (median difference {program['load_ms'] - without['load_ms']:+.1f} ms, "
              f"min {program['load_min_ms'] - without['load_min_ms']:+.1f} ms); "
              f"ratio without/floor {without['load_ms'] / floor['load_ms']:.3f}")
    if script_time is not None:
        figures = dict(re.findall(r"^(first-load|later-loads) ms=(\S+)", script_time.stdout, re.M))
        if script_time.returncode == 0 and figures:
            alone = dict(re.findall(r"^(first-load|later-loads) ms=(\S+)", marks_alone.stdout, re.M))
            means = [re.search(r"^later-loads .*mean=(\S+)", out, re.M)
                     for out in (script_time.stdout, marks_alone.stdout)]
            mean, mean_alone = (float(m.group(1)) if m else float("nan") for m in means)
            print(f"  page API scripts run time in a page: first load {float(figures['first-load']):.2f} ms, "
                  f"later loads median {float(figures['later-loads']):.2f} ms, mean {mean:.2f} ms "
                  f"(goal < 2 ms; the page's clock counts whole milliseconds); "
                  f"the marks alone: {alone.get('first-load', '?')} and {alone.get('later-loads', '?')} ms, "
                  f"mean {mean_alone:.2f} ms")
        else:
            print(f"  page API script time: not measured ({script_time.stderr.strip()[-300:]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
