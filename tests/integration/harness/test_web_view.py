"""A real web view (the floor program: one GtkWindow with one WebKitWebView) under
Xvfb loads the local HTTPS test application by its host names, trusting the test CA
through the namespace's system bundle, and the scenario pages report back."""
import re
import unittest

import harness


class WebView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = harness.TestEnv(web=True).__enter__()
        cls.web = cls.env.web
        cls.floor = harness.tool("pelorin-floor-webview")

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def test_pages_load_over_https_by_host_name(self):
        web = self.web
        rows = [
            # (case, origin arguments, Host header the server sees)
            ("app host", {}, web.app_host),
            ("subdomain", {"host": web.sub_host}, web.sub_host),
            ("other host", {"host": web.other_host}, web.other_host),
            ("second port", {"port": web.second_port}, f"{web.app_host}:{web.second_port}"),
            ("plain http", {"scheme": "http"}, web.app_host),
        ]
        for case, origin, host in rows:
            with self.subTest(case=case):
                url = web.url(f"/index.html?case={case.replace(' ', '-')}", **origin)
                result = self.env.run([self.floor, url, "--exit-on-load"], timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertRegex(result.stdout, r"load-finished ms=\d+\.\d+ uri=" + re.escape(url))
                path = url[url.index("/index.html"):]
                request = web.wait_for_request({"path": path}, timeout=5)
                self.assertEqual(request["host"], host)
                # WebKit's own user agent: the floor sets none.
                self.assertIn("AppleWebKit/", request["user_agent"])
                self.assertNotIn("PelorinDesktop", request["user_agent"])

    def test_certificate_that_does_not_name_the_host_is_refused(self):
        url = f"https://{self.web.untrusted_host}/index.html?case=untrusted"
        result = self.env.run([self.floor, url], timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stdout, r"^tls-error uri=" + re.escape(url))
        self.assertEqual(self.web.reports(lambda r: "case=untrusted" in r["data"]["href"]), [])

    def test_scenario_pages_report_back(self):
        web = self.web
        other = web.url("/index.html?from=scenario", host=web.other_host)
        rows = [
            # (case, action, url argument, what the awaited report shows)
            ("navigate to another host", "navigate", other,
             lambda d: d["event"] == "load" and d["href"] == other and d["top"]),
            ("frame of another host", "iframe", other,
             lambda d: d["event"] == "load" and d["href"] == other and not d["top"]),
            ("window.open without a handler", "window-open", other,
             lambda d: d["event"] == "window-open" and d["result"] == "null"),
            ("blob document", "blob", None,
             lambda d: d["event"] == "load"
             and d["href"].startswith("blob:" + web.origin() + "/")),
            ("data document in a frame", "iframe", web.reporting_data_url(),
             lambda d: d["event"] == "load" and d["href"].startswith("data:text/html")
             and not d["top"]),
        ]
        for case, action, target, expected in rows:
            with self.subTest(case=case):
                page = web.scenario(action, *([target] if target else []), stay_ms=300)
                view = self.env.start([self.floor, page])
                try:
                    web.wait_for_report({"event": "load", "href": page}, timeout=60)
                    web.wait_for_report(lambda r: expected(r["data"]), timeout=20)
                finally:
                    view.stop()


if __name__ == "__main__":
    harness.main()
