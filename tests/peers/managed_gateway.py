#!/usr/bin/env python3
"""Loopback stand-in of the managed AI gateway's credential checks, over HTTPS.

Every POST or GET is checked as the gateway checks a managed request:
  - without the client identity headers (User-Agent "Mirel-AI/…", X-Mirel-AI-Client-Version,
    -Platform, -Architecture, -Channel, -Managed-Credential-Version "1"): 400 mirel_ai_upgrade_required
  - without "Authorization: Bearer <the --token value>": 401 managed_ai_session_expired
  - otherwise, for a request whose JSON body asks for "stream": true, an OpenAI-style SSE answer
    streaming the text of --answer (chat completions chunks, then "data: [DONE]")
  - otherwise 200 with {"ok":true,"path":…,"platform":…}
The port is printed as "PORT n" once the server listens.
"""
import argparse
import http.server
import json
import ssl
import sys

IDENTITY_HEADERS = ["X-Mirel-AI-Client-Version", "X-Mirel-AI-Platform", "X-Mirel-AI-Architecture",
                    "X-Mirel-AI-Channel", "X-Mirel-AI-Managed-Credential-Version"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--token", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--answer", default="Hello from the managed gateway.")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *_):
            pass

        def answer(self, status, body):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def check(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            agent = self.headers.get("User-Agent") or ""
            identity_ok = agent.startswith("Mirel-AI/") and all(self.headers.get(h) for h in IDENTITY_HEADERS) \
                and self.headers.get("X-Mirel-AI-Managed-Credential-Version") == "1"
            if not identity_ok:
                return self.answer(400, {"error": {"code": "mirel_ai_upgrade_required"}})
            if self.headers.get("Authorization") != "Bearer " + args.token:
                return self.answer(401, {"error": {"code": "managed_ai_session_expired"}})
            try:
                request = json.loads(body or b"{}")
            except ValueError:
                request = {}
            if isinstance(request, dict) and request.get("stream") is True:
                return self.stream(request.get("model", "managed"))
            self.answer(200, {"ok": True, "path": self.path, "platform": self.headers.get("X-Mirel-AI-Platform")})

        def stream(self, model):
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            words = args.answer.split(" ")
            for index, word in enumerate(words):
                delta = word if index == 0 else " " + word
                chunk = {"id": "managed-1", "object": "chat.completion.chunk", "model": model,
                         "choices": [{"index": 0, "delta": {"content": delta}, "finish_reason": None}]}
                self.wfile.write(("data: %s\n\n" % json.dumps(chunk)).encode())
            done = {"id": "managed-1", "object": "chat.completion.chunk", "model": model,
                    "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
            self.wfile.write(("data: %s\n\ndata: [DONE]\n\n" % json.dumps(done)).encode())
            self.wfile.flush()

        do_GET = check
        do_POST = check

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
