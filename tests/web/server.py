#!/usr/bin/python3
"""The local test web application.

Serves the same pages on several ports (HTTPS and plain HTTP) for every host name
mapped to 127.0.0.1, and appends one JSON object per line to a log file for every
request it receives and every report a page sends; tests read that log.

  server.py --tls-dir DIR --log FILE [--https-port N]... [--http-port N]...
            [--root TARGET] [--pages DIR]

Prints "ready" on standard output once every port listens.

Routes:
  /                 serves TARGET (default /index.html) as if it had been asked for
  /__control/root?to=TARGET
                    makes TARGET what "/" serves from now on
  /__control/gate?open=NAME
                    opens the gate NAME for good
  /gate?name=NAME   answers 200 once the gate NAME is open (503 if it is still shut
                    after 60 s), so that a page can wait for the test
  POST /report      a page's report: JSON (or text) body, logged as kind "report";
                    allowed from every origin so that frames and data: documents can
                    report too
  /scenario?...     a generated page that performs steps after loading (see below)
  /download[/NAME]?filename=F&type=T&size=N&hold_ms=H
                    an attachment named F (else NAME, else "download.bin"); F is sent
                    as it is, "/" and ".." included; every other query pair (such as
                    save=1) is only part of the address. With H, all but the last byte
                    goes out at once (a text body is padded to 2048 bytes, enough for
                    the web engine to start the download), and the last byte only
                    when the client has not closed the connection within H ms; then
                    {"kind": "download", "path": ..., "outcome": "abandoned" | "sent"}
                    is logged
  /desktop-login... a page that reports that it loaded
  /slow?ms=N        answers after N milliseconds
  /report.js        defines pelorinReport(fields) for static pages
  anything else     a file from the pages folder, else 404; with delay_ms=N in its
                    query it is sent after N milliseconds, and with cache=1 without
                    "Cache-Control: no-store" (which every other answer carries, and
                    which keeps a page out of the web engine's back/forward cache)

Scenario pages: /scenario?action=A&url=U[&url=U2...][&gap_ms=G][&stay_ms=S][&next=N]
                  [&gate=P]
  After "load" the page reports {"event": "load"} and performs action A with each U in
  turn, G ms apart (default 400; with P, step i waits instead for the gate "P-i", i
  counted from 0); S ms after the last step (default 1500) it reports
  {"event": "still-here"} if it has not been replaced, then navigates to N when given
  (so one program start can walk through several scenario pages). Actions:
    navigate      location.href = U
    click         a click on <a href=U>
    click-blank   a click on <a href=U target=_blank>
    iframe        an <iframe src=U>; reports {"event": "iframe-load"} when it fires
    window-open   window.open(U); reports {"event": "window-open", "result": ...}
    blob          navigates to a blob: document that reports {"event": "load"}
    data          navigates to a data: document that reports {"event": "load"}
                  (WebKit itself refuses top-level navigations to data: that a page
                  starts; a data: document in a frame loads: iframe with the address
                  that WebApp.reporting_data_url in the harness makes)
Every report carries "href" (the reporting document's address) and "top" (whether
it is the top-level document), plus the fields above.
"""
import argparse
import html
import http.server
import json
import os
import select
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


class State:
    def __init__(self, log_path, root, pages):
        self.lock = threading.Lock()
        self.log = open(log_path, "a", encoding="utf-8")
        self.root = root
        self.pages = pages
        self.gates = set()
        self.gate_opened = threading.Condition()

    def record(self, entry):
        entry["time"] = time.monotonic()
        line = json.dumps(entry, ensure_ascii=False)
        with self.lock:
            self.log.write(line + "\n")
            self.log.flush()


REPORT_SCRIPT = """
function pelorinReport(fields) {
  const body = Object.assign({href: String(location.href), top: window === window.top}, fields);
  return fetch(REPORT_URL, {method: "POST", body: JSON.stringify(body), keepalive: true,
                            headers: {"Content-Type": "text/plain"}}).catch(() => {});
}
"""

SCENARIO_SCRIPT = """
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const reportedDocument = (title) =>
  "<!doctype html><title>" + title + "</title><script>" +
  "const REPORT_URL = " + JSON.stringify(REPORT_URL) + ";" + pelorinReport.toString() +
  "pelorinReport({event: 'load'});<\\/script><p>" + title + "</p>";
const actions = {
  navigate(url) { location.href = url; },
  click(url) { link(url, null).click(); },
  "click-blank"(url) { link(url, "_blank").click(); },
  iframe(url) {
    const frame = document.createElement("iframe");
    frame.src = url;
    frame.onload = () => pelorinReport({event: "iframe-load", url});
    document.body.append(frame);
  },
  "window-open"(url) {
    let result;
    try {
      const opened = window.open(url);
      result = opened === null ? "null" : typeof opened;
    } catch (e) {
      result = "exception: " + e;
    }
    pelorinReport({event: "window-open", url, result});
  },
  blob() {
    const blob = new Blob([reportedDocument("blob document")], {type: "text/html"});
    location.href = URL.createObjectURL(blob);
  },
  data() {
    location.href = "data:text/html;charset=utf-8," +
        encodeURIComponent(reportedDocument("data document"));
  },
};
function link(url, target) {
  const a = document.createElement("a");
  a.href = url;
  a.textContent = url;
  if (target) a.target = target;
  document.body.append(a);
  return a;
}
async function gate(name) {
  for (;;) {
    const reply = await fetch("/gate?name=" + encodeURIComponent(name)).catch(() => null);
    if (reply && reply.ok) return;
    await sleep(100);
  }
}
window.addEventListener("load", async () => {
  await pelorinReport({event: "load"});
  const urls = SCENARIO.urls.length ? SCENARIO.urls : [""];
  for (const [i, url] of urls.entries()) {
    if (SCENARIO.gate) await gate(SCENARIO.gate + "-" + i);
    else if (i > 0) await sleep(SCENARIO.gap_ms);
    actions[SCENARIO.action](url);
  }
  await sleep(SCENARIO.stay_ms);
  await pelorinReport({event: "still-here"});
  if (SCENARIO.next) location.href = SCENARIO.next;
});
"""


def script_literal(value):
    """JSON text that is safe inside a <script> element."""
    return json.dumps(value).replace("</", "<\\/")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PelorinTestApp/1"

    # -- plumbing ---------------------------------------------------------------

    def log_message(self, fmt, *args):
        pass

    @property
    def state(self):
        return self.server.state

    def origin(self):
        scheme = self.server.scheme
        host = self.headers.get("Host") or "127.0.0.1"
        return f"{scheme}://{host}"

    def send_body(self, status, body, content_type, extra_headers=(), cacheable=False):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if not cacheable:
            self.send_header("Cache-Control", "no-store")
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def record_request(self, kind="request"):
        self.state.record({
            "kind": kind,
            "method": self.command,
            "scheme": self.server.scheme,
            "port": self.server.server_address[1],
            "host": self.headers.get("Host", ""),
            "path": self.path,
            "user_agent": self.headers.get("User-Agent", ""),
            "origin": self.headers.get("Origin"),
            "referer": self.headers.get("Referer"),
        })

    # -- methods ----------------------------------------------------------------

    def do_GET(self):
        target = self.path
        url = urllib.parse.urlsplit(target)
        if url.path == "/__control/root":
            self.record_request("control")
            query = urllib.parse.parse_qs(url.query)
            self.state.root = query.get("to", ["/index.html"])[0]
            self.send_body(200, "ok\n", "text/plain")
            return
        if url.path == "/__control/gate":
            self.record_request("control")
            query = urllib.parse.parse_qs(url.query)
            with self.state.gate_opened:
                self.state.gates.update(query.get("open", []))
                self.state.gate_opened.notify_all()
            self.send_body(200, "ok\n", "text/plain")
            return
        self.record_request()
        if url.path == "/":
            target = self.state.root
            url = urllib.parse.urlsplit(target)
        self.route(url)

    do_HEAD = do_GET

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        self.record_request()
        if url.path != "/report":
            self.send_body(404, "not found\n", "text/plain")
            return
        text = raw.decode("utf-8", "replace")
        try:
            data = json.loads(text)
        except ValueError:
            data = text
        self.state.record({"kind": "report", "host": self.headers.get("Host", ""),
                           "port": self.server.server_address[1],
                           "origin": self.headers.get("Origin"), "data": data})
        self.send_body(204, b"", "text/plain", [("Access-Control-Allow-Origin", "*")])

    def do_OPTIONS(self):
        self.record_request()
        self.send_body(204, b"", "text/plain", [
            ("Access-Control-Allow-Origin", "*"),
            ("Access-Control-Allow-Methods", "POST, GET"),
            ("Access-Control-Allow-Headers", "Content-Type"),
        ])

    # -- routes -----------------------------------------------------------------

    def route(self, url):
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        path = url.path
        if path == "/scenario":
            self.scenario(query)
        elif path == "/download" or path.startswith("/download/"):
            self.download(path, query)
        elif path == "/gate":
            name = query.get("name", [""])[0]
            with self.state.gate_opened:
                is_open = self.state.gate_opened.wait_for(lambda: name in self.state.gates,
                                                          timeout=60)
            self.send_body(200 if is_open else 503, "open\n" if is_open else "shut\n",
                           "text/plain")
        elif path.startswith("/desktop-login"):
            self.plain_page("desktop login")
        elif path == "/report.js":
            # The report helper for static pages, bound to the origin that serves it.
            text = f"const REPORT_URL = {script_literal(self.report_url())};{REPORT_SCRIPT}"
            self.send_body(200, text, "text/javascript")
        elif path == "/slow":
            time.sleep(min(int(query.get("ms", ["1000"])[0]), 30000) / 1000.0)
            self.plain_page("slow page")
        else:
            self.static(path, query)

    def report_url(self):
        return self.origin() + "/report"

    def page(self, title, body, script=""):
        head = (f"<!doctype html><html><head><meta charset=utf-8><title>{html.escape(title)}"
                f"</title><script>const REPORT_URL = {script_literal(self.report_url())};"
                f"{REPORT_SCRIPT}</script></head>")
        return f"{head}<body>{body}<script>{script}</script></body></html>"

    def plain_page(self, title):
        text = self.page(title, f"<h1>{html.escape(title)}</h1>",
                         "pelorinReport({event: 'load'});")
        self.send_body(200, text, "text/html; charset=utf-8")

    def scenario(self, query):
        action = query.get("action", ["navigate"])[0]
        config = {
            "action": action,
            "urls": query.get("url", []),
            "gap_ms": int(query.get("gap_ms", ["400"])[0]),
            "stay_ms": int(query.get("stay_ms", ["1500"])[0]),
            "next": query.get("next", [""])[0],
            "gate": query.get("gate", [""])[0],
        }
        script = f"const SCENARIO = {script_literal(config)};{SCENARIO_SCRIPT}"
        text = self.page(f"scenario {action}", f"<h1>scenario {html.escape(action)}</h1>",
                         script)
        self.send_body(200, text, "text/html; charset=utf-8")

    def download(self, path, query):
        name = path[len("/download/"):] if path.startswith("/download/") else ""
        name = urllib.parse.unquote(name)
        filename = query.get("filename", [name or "download.bin"])[0]
        content_type = query.get("type", ["application/octet-stream"])[0]
        size = int(query.get("size", ["0"])[0])
        hold_ms = int(query.get("hold_ms", ["0"])[0])
        body = (f"pelorin test download {filename}\n".encode("utf-8") if size <= 0
                else bytes((i * 7) & 0xFF for i in range(size)))
        if hold_ms > 0 and size <= 0:
            body = body.ljust(2048, b"\n")
        quoted = filename.replace("\\", "\\\\").replace('"', '\\"')
        disposition = f'attachment; filename="{quoted}"'
        if any(ord(c) > 127 for c in filename):
            disposition += "; filename*=UTF-8''" + urllib.parse.quote(filename, safe="")
        # Header lines go out as Latin-1: this sends the name's UTF-8 bytes as they are,
        # as servers in the wild do.
        disposition = disposition.encode("utf-8").decode("latin-1")
        if hold_ms <= 0:
            self.send_body(200, body, content_type, [("Content-Disposition", disposition)])
            return
        self.send_response(200)
        for name, value in (("Content-Type", content_type), ("Content-Length", str(len(body))),
                            ("Cache-Control", "no-store"), ("Content-Disposition", disposition)):
            self.send_header(name, value)
        self.end_headers()
        outcome = "sent"
        try:
            self.wfile.write(body[:-1])
            self.wfile.flush()
            # The client sends nothing more on this connection until the body is
            # complete: a readable socket means it was closed.
            readable, _, _ = select.select([self.connection], [], [], hold_ms / 1000.0)
            if readable and not self.connection.recv(1):
                outcome = "abandoned"
            else:
                self.wfile.write(body[-1:])
                self.wfile.flush()
        except OSError:  # ssl.SSLError included
            outcome = "abandoned"
        if outcome == "abandoned":
            self.close_connection = True
        self.state.record({"kind": "download", "path": self.path, "outcome": outcome})

    def static(self, path, query):
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.state.pages, relative))
        if not full.startswith(os.path.realpath(self.state.pages) + os.sep) or \
                not os.path.isfile(full):
            self.send_body(404, "not found\n", "text/plain")
            return
        with open(full, "rb") as f:
            body = f.read()
        if full.endswith(".html"):
            content_type = "text/html; charset=utf-8"
        elif full.endswith(".js"):
            content_type = "text/javascript"
        else:
            content_type = "application/octet-stream"
        delay_ms = int(query.get("delay_ms", ["0"])[0] or 0)
        if delay_ms > 0:
            time.sleep(min(delay_ms, 30000) / 1000.0)
        self.send_body(200, body, content_type, cacheable=query.get("cache") == ["1"])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, scheme, state, tls_context):
        super().__init__(("127.0.0.1", port), Handler)
        self.scheme = scheme
        self.state = state
        self.tls_context = tls_context

    def get_request(self):
        sock, address = super().get_request()
        if self.tls_context is not None:
            # The handshake happens in the handler's thread, so one slow or broken
            # client cannot stall the others.
            sock = self.tls_context.wrap_socket(sock, server_side=True,
                                                do_handshake_on_connect=False)
        return sock, address

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-dir", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--https-port", type=int, action="append", default=[])
    parser.add_argument("--http-port", type=int, action="append", default=[])
    parser.add_argument("--root", default="/index.html")
    parser.add_argument("--pages", default=PAGES)
    args = parser.parse_args()

    state = State(args.log, args.root, args.pages)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(args.tls_dir, "server-chain.crt"),
                        os.path.join(args.tls_dir, "server.key"))
    servers = [Server(p, "https", state, tls) for p in args.https_port]
    servers += [Server(p, "http", state, None) for p in args.http_port]
    if not servers:
        print("server.py: no port given", file=sys.stderr)
        return 2
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
