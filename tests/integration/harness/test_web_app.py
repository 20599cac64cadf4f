"""The local test web application as a client sees it: host names and ports, the
request log, page reports, downloads and the switchable root page."""
import json
import ssl
import unittest
import urllib.error
import urllib.request

import harness


class WebApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = harness.TestEnv(display=False, bus=False, web=True).__enter__()
        cls.web = cls.env.web
        cls.tls = ssl.create_default_context(cafile=cls.web.ca_file)

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def fetch(self, url, data=None, headers=None):
        request = urllib.request.Request(url, data=data, headers=headers or {})
        try:
            with urllib.request.urlopen(request, context=self.tls, timeout=10) as reply:
                return reply.status, dict(reply.headers), reply.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def test_every_host_and_port_serves_and_is_logged(self):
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
                agent = f"agent for {case}"
                status, _, body = self.fetch(web.url("/index.html", **origin),
                                             headers={"User-Agent": agent})
                self.assertEqual(status, 200)
                self.assertIn(b"Pelorin test application", body)
                entry = web.wait_for_request({"user_agent": agent}, timeout=5)
                self.assertEqual(entry["host"], host)
                self.assertEqual(entry["path"], "/index.html")

    def test_untrusted_host_fails_verification(self):
        with self.assertRaises(urllib.error.URLError) as caught:
            self.fetch(f"https://{self.web.untrusted_host}/")
        self.assertIsInstance(caught.exception.reason, ssl.SSLCertVerificationError)

    def test_reports_are_recorded_with_their_origin(self):
        body = json.dumps({"event": "custom", "n": 1}).encode()
        status, headers, _ = self.fetch(self.web.url("/report", host=self.web.other_host),
                                        data=body,
                                        headers={"Origin": "null"})
        self.assertEqual(status, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
        report = self.web.wait_for_report({"event": "custom"}, timeout=5)
        self.assertEqual(report["data"], {"event": "custom", "n": 1})
        self.assertEqual(report["host"], self.web.other_host)
        self.assertEqual(report["origin"], "null")

    def test_downloads_name_the_file_as_asked(self):
        rows = [
            # (case, filename asked for, extra query, Content-Disposition sent)
            ("plain", "report.pdf", {}, 'attachment; filename="report.pdf"'),
            ("save pair", "report.pdf", {"save": 1}, 'attachment; filename="report.pdf"'),
            ("slash", "a/b.sh", {}, 'attachment; filename="a/b.sh"'),
            ("dot dot", "../../evil.sh", {}, 'attachment; filename="../../evil.sh"'),
            ("quote", 'say "hi".txt', {}, 'attachment; filename="say \\"hi\\".txt"'),
            ("non-ASCII", "rapport é.pdf", {},
             'attachment; filename="rapport é.pdf"; filename*=UTF-8\'\'rapport%20%C3%A9.pdf'),
        ]
        for case, filename, extra, disposition in rows:
            with self.subTest(case=case):
                url = self.web.download_url(filename, **extra)
                if extra:
                    self.assertIn("save=1", url)
                status, headers, body = self.fetch(url)
                self.assertEqual(status, 200)
                raw = headers["Content-Disposition"].encode("latin-1").decode("utf-8")
                self.assertEqual(raw, disposition)
                self.assertEqual(body, f"pelorin test download {filename}\n".encode())

    def test_download_path_form_and_size(self):
        status, headers, body = self.fetch(self.web.url("/download/data.bin?size=1000"))
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Disposition"], 'attachment; filename="data.bin"')
        self.assertEqual(len(body), 1000)

    def test_root_follows_the_control_address(self):
        status, _, body = self.fetch(self.web.url("/"))
        self.assertIn(b"Pelorin test application", body)
        self.web.set_root("/scenario?action=navigate&url=about:blank")
        try:
            status, _, body = self.fetch(self.web.url("/"))
            self.assertEqual(status, 200)
            self.assertIn(b"scenario navigate", body)
        finally:
            self.web.set_root("/index.html")

    def test_desktop_login_and_unknown_paths(self):
        rows = [
            ("/desktop-login", 200, b"desktop login"),
            ("/desktop-login/callback?x=1", 200, b"desktop login"),
            ("/no-such-page", 404, b"not found"),
            ("/../../etc/passwd", 404, b"not found"),
        ]
        for path, status, text in rows:
            with self.subTest(path=path):
                got, _, body = self.fetch(self.web.url(path))
                self.assertEqual(got, status)
                self.assertIn(text, body)


if __name__ == "__main__":
    harness.main()
