#!/usr/bin/env python3
"""A loopback web server of development pages for the ui_snapshot tests.

    ui_pages.py

It prints "PORT <n>" on its first line once it listens, then answers:
  /page            200, an HTML page titled "Dev Page"
  /missing         404 with an HTML body
  /slow?s=N        the page after N seconds
  /to-page         302 to /page on the same loopback host
  /away            302 to http://example.invalid/stolen (another host)
  /large           200, a body of 3 MiB
"""

import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PAGE = b"<html><head><title> Dev\n Page </title><style>p{}</style></head><body><p>Hello</p><p>world</p></body></html>"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        url = urlparse(self.path)
        if url.path == "/page":
            self.answer(200, PAGE)
        elif url.path == "/missing":
            self.answer(404, b"<html><title>Not here</title><body>No such page</body></html>")
        elif url.path == "/slow":
            time.sleep(float(parse_qs(url.query).get("s", ["5"])[0]))
            self.answer(200, PAGE)
        elif url.path == "/to-page":
            self.answer(302, b"moved", {"Location": "/page"})
        elif url.path == "/away":
            self.answer(302, b"<p>moved away</p>", {"Location": "http://example.invalid/stolen"})
        elif url.path == "/large":
            self.answer(200, b"<p>" + b"x" * (3 * 1024 * 1024) + b"</p>")
        else:
            self.answer(404, b"unknown")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop reading early (the 2 MiB cut, time-outs) are expected


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
