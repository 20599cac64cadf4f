"""A burst of "register" calls from the page of the real program, with an xdg-mime that
takes 0.2 s longer than the real one: how long "get_current" waits for its answer while
the registrations wait for their turns (probed every 100 ms from the start of the burst
to its end), how long the burst takes, and how many registrations failed. Figures only;
it fails only when it cannot run.
"""
import json
import statistics
import time
import urllib.parse

import harness

REGISTRATIONS = 40
DELAY = 0.2
PROBES = 40
WAIT = 180.0


def main():
    with harness.TestEnv(web=True) as env:
        slow = env.bin_dir / "xdg-mime"
        slow.write_text("#!/bin/sh\n"
                        'case "$3" in x-scheme-handler/burst*) sleep %s;; esac\n'
                        'exec /usr/bin/xdg-mime "$@"\n' % DELAY)
        slow.chmod(0o755)
        registrations = [["plugin:deep-link|register", {"protocol": f"burst{i}"}]
                         for i in range(REGISTRATIONS)]
        probes = []
        for _ in range(PROBES):
            probes += [["plugin:deep-link|get_current", {}], ["sleep", 100]]
        calls = [["start", registrations], *probes, ["report", "probed"]]
        target = env.web.url("/links/driver.html?" +
                             urllib.parse.urlencode({"calls": json.dumps(calls)}))
        env.web.set_root("/scenario?" + urllib.parse.urlencode({"action": "navigate",
                                                                "url": target}))
        app = env.start([harness.program(), "--hidden"])
        env.web.wait_for_report({"event": "listening"}, timeout=90)

        def results():
            return [r["data"] for r in env.web.reports({"event": "result"})]

        deadline = time.monotonic() + WAIT
        while len([r for r in results() if "part" in r]) < REGISTRATIONS:
            if time.monotonic() > deadline or not app.running():
                raise harness.HarnessError("the burst did not end")
            time.sleep(0.1)
        env.web.wait_for_report({"event": "probed"}, timeout=WAIT)
        registered = [r for r in results() if "part" in r]
        burst_ms = max(r["ms"] for r in registered)
        # The probes sent while registrations still waited.
        waits = [r["ms"] for r in results()
                 if r["cmd"] == "plugin:deep-link|get_current" and "part" not in r]
        during, elapsed = [], 0.0
        for wait in waits:
            if elapsed >= burst_ms:
                break
            during.append(wait)
            elapsed += wait + 100
        failed = [r for r in registered if "error" in r]
        print(f"{REGISTRATIONS} register calls at once, xdg-mime {DELAY * 1000:.0f} ms slower "
              f"than the real one:")
        print(f"  burst, first call sent -> last answer   : {burst_ms:8.0f} ms")
        print(f"  get_current during the burst ({len(during):3} probes): "
              f"median {statistics.median(during):6.1f} ms, max {max(during):6.1f} ms")
        print(f"  registrations failed                    : {len(failed)} of {REGISTRATIONS}")
        if failed:
            print(f"  first failure: {failed[0]['error']}")


if __name__ == "__main__":
    if not harness.in_test_namespace():
        harness.main()
    main()
