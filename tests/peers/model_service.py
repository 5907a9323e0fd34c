#!/usr/bin/env python3
"""A loopback stand-in for the update service's model catalog and pricing documents.

    model_service.py --script FILE [--port N]

It prints "PORT <n>" on its first line once it listens. The script is
{"routes": {path: route}} with a route

    {"body": "...", "etag": "\\"v1\\"", "content_type": "application/json",
     "status": 200, "headers": {...}}

A GET whose If-None-Match equals the route's etag is answered 304 without a
body. "etag": null sends no ETag header; "content_type": null no Content-Type.
Unknown paths answer 404. GET /__requests answers every request seen so far
(method, path, headers) as JSON.
"""

import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}
    requests = []
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, headers, body=b""):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/__requests":
            with self.lock:
                body = json.dumps(self.requests).encode()
            self.answer(200, {"Content-Type": "application/json"}, body)
            return
        with self.lock:
            self.requests.append({"method": "GET", "path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}})
        route = self.routes.get(self.path)
        if route is None:
            self.answer(404, {"Content-Type": "text/plain"}, b"not found")
            return
        etag = route.get("etag")
        headers = dict(route.get("headers", {}))
        if etag is not None:
            headers["ETag"] = etag
            if self.headers.get("If-None-Match") == etag:
                self.answer(304, headers)
                return
        content_type = route.get("content_type", "application/json")
        if content_type is not None:
            headers["Content-Type"] = content_type
        self.answer(route.get("status", 200), headers, route.get("body", "").encode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    with open(args.script) as f:
        Handler.routes = json.load(f)["routes"]
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
