"""Serving a stand-in on loopback: prints "PORT <n>" once it listens, then serves until stopped."""

from http.server import ThreadingHTTPServer


def serve(handler, port=0):
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0
