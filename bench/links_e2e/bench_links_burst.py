"""100 second launches of the real program, each with its own link, started 10 at a
time while the first instance shows a page that listens for "pelorin-link"
(tests/web/pages/links/driver.html): how many links the page received, whether any was
lost or received twice, the exit statuses of the launches, and the wall time from the
first launch to the last link received. Figures only; it fails only when it cannot run.
"""
import collections
import subprocess
import time

import harness

LAUNCHES = 100
AT_A_TIME = 10
WAIT = 120.0


def main():
    with harness.TestEnv(web=True) as env:
        env.web.set_root("/links/driver.html")
        first = env.start([harness.program(), "--hidden"])
        env.web.wait_for_report({"event": "listening"}, timeout=90)
        program = harness.program()
        links = [f"pelorin://burst/{i}" for i in range(LAUNCHES)]

        def reports():
            return env.web.reports(
                lambda e: e["data"].get("name") == "pelorin-link" and
                str(e["data"].get("payload", "")).startswith("pelorin://burst/"))

        def received():
            return [r["data"]["payload"] for r in reports()]

        statuses = []
        start = time.monotonic()
        for batch in range(0, LAUNCHES, AT_A_TIME):
            launches = [subprocess.Popen([program, link], env=env.environment(),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                        for link in links[batch:batch + AT_A_TIME]]
            statuses += [launch.wait(timeout=WAIT) for launch in launches]
        launched = time.monotonic()
        deadline = launched + WAIT
        while len(set(received())) < LAUNCHES and time.monotonic() < deadline:
            time.sleep(0.05)
        # Whatever is still on its way has had its chance; a doubled link would come now.
        time.sleep(1.0)
        got = received()
        last = max((r["time"] for r in reports()), default=None)
        if not first.running():
            raise harness.HarnessError("the first instance ended during the benchmark")

        counts = collections.Counter(got)
        lost = [link for link in links if counts[link] == 0]
        doubled = [link for link, n in counts.items() if n > 1]
        print(f"{LAUNCHES} second launches with a link, {AT_A_TIME} at a time:")
        print(f"  launches ended with status 0   : {statuses.count(0)} of {LAUNCHES} "
              f"(others: {sorted(s for s in statuses if s != 0)})")
        print(f"  links received by the page     : {len(set(got))} distinct of {LAUNCHES}, "
              f"{len(lost)} lost, {len(doubled)} received more than once")
        print(f"  wall time, first exec -> last launch ended : {(launched - start) * 1000:8.0f} ms")
        if last is not None and not lost:
            print(f"  wall time, first exec -> last link received: {(last - start) * 1000:8.0f} ms")
        if lost:
            print(f"  lost: {lost[:10]}")


if __name__ == "__main__":
    if not harness.in_test_namespace():
        harness.main()
    main()
