#!/usr/bin/env python3
"""A loopback stand-in for the web search broker.

    search_broker.py [--script FILE] [--health-status N] [--port N]

POST to any path ending in "/search" answers the next entry of the script (the
last one repeats); GET to any path ending in "/healthz" answers the chosen
status (200 by default) with {"ok": true}. GET /__requests answers every
request seen so far (method, path, headers, body) as JSON. It prints
"PORT <n>" on its first line once it listens.

A script is {"search": [entry, ...]}; an entry is

    {"status": 200, "results": [{"title": ..., "url": ..., "snippet": ...}]}
        an ok answer with these hits (status defaults to 200)
    {"status": 502, "error": {"code": ..., "message": ...}}
        an answer with ok false and this error
    {"status": 200, "raw": "..."}
        these bytes as the body

Without a script every search answers ok with no results.
"""

import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler

from loopback import serve


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script")
    parser.add_argument("--health-status", type=int, default=200)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    entries = [{"results": []}]
    if args.script:
        with open(args.script, encoding="utf-8") as file:
            entries = json.load(file)["search"] or entries
    lock = threading.Lock()
    state = {"next": 0, "requests": []}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def record(self, body):
            with lock:
                state["requests"].append({
                    "method": self.command,
                    "path": self.path,
                    "headers": {name.lower(): value for name, value in self.headers.items()},
                    "body": body,
                })

        def answer(self, status, body):
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if self.path == "/__requests":
                with lock:
                    self.answer(200, json.dumps(state["requests"]))
                return
            self.record("")
            if self.path.endswith("/healthz"):
                self.answer(args.health_status, json.dumps({"ok": 200 <= args.health_status < 300}))
            else:
                self.answer(404, json.dumps({"ok": False}))

        def do_POST(self):
            length = int(self.headers.get("content-length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            self.record(body)
            if not self.path.endswith("/search"):
                self.answer(404, json.dumps({"ok": False}))
                return
            with lock:
                entry = entries[min(state["next"], len(entries) - 1)]
                state["next"] += 1
            status = entry.get("status", 200)
            if "raw" in entry:
                self.answer(status, entry["raw"])
            elif "error" in entry:
                self.answer(status, json.dumps({"ok": False, "error": entry["error"]}))
            else:
                query = json.loads(body).get("query") if body else None
                self.answer(status, json.dumps({"ok": True, "provider": "loopback", "query": query,
                                                "results": entry.get("results", [])}))

    return serve(Handler, args.port)


if __name__ == "__main__":
    sys.exit(main())
