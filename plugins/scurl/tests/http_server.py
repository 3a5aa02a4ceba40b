#!/usr/bin/env python3
"""The HTTP client tests' own server, on 127.0.0.1 and a free port, which it
prints as "PORT n" once it listens. Routes:
  /fixed            a fixed body          /empty       an empty body
  /zeros            1 MiB of zero bytes   /drip        a byte every 50 ms, for a minute
  /silent           no answer at all      /redirect/N  302 to /redirect/N-1, then "landed"
  /status/N         status N, body "status N"
  /echo             the request line, the header lines and the body, as received
  /hold/N           the body "body N" after 300 ms   /n/N   the body "body N"
  /endless-headers  header lines without end
  /stats            open connections at most, /hold requests answered at once at most,
                    and the /hold numbers in arrival order (all three then start again)
  /drip-closed      how many /drip connections the client has closed
  /silent-seen      how many /silent requests have arrived
An absolute URL in the request line (the proxy role) is answered as /echo."""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
state = {"silent_seen": 0, "open": 0, "max": 0, "holding": 0, "most_held": 0, "holds": [], "drip_closed": 0}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with lock:
            state["open"] += 1
            state["max"] = max(state["max"], state["open"])

    def finish(self):
        try:
            super().finish()
        finally:
            with lock:
                state["open"] -= 1

    def answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n:
            return self.rfile.read(n)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            out = b""
            while True:
                size = int(self.rfile.readline().strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        return b""

    def route(self):
        path = self.path
        if path.startswith("http://"):
            path = "/echo"
        if path == "/fixed":
            return self.answer(200, b"hello from the test server")
        if path == "/empty":
            return self.answer(200, b"")
        if path == "/zeros":
            return self.answer(200, bytes(1 << 20))
        if path == "/echo":
            lines = "".join("%s: %s\r\n" % kv for kv in self.headers.items())
            text = (self.requestline + "\r\n" + lines + "\r\n").encode("latin-1") + self.body()
            return self.answer(200, text)
        if path.startswith("/redirect/"):
            n = int(path.rsplit("/", 1)[1])
            if n == 0:
                return self.answer(200, b"landed")
            return self.answer(302, b"moved", [("Location", "/redirect/%d" % (n - 1))])
        if path.startswith("/status/"):
            n = int(path.rsplit("/", 1)[1])
            return self.answer(n, b"status %d" % n)
        if path.startswith("/n/"):
            return self.answer(200, b"body " + path.rsplit("/", 1)[1].encode())
        if path.startswith("/hold/"):
            n = path.rsplit("/", 1)[1]
            with lock:
                state["holds"].append(n)
                state["holding"] += 1
                state["most_held"] = max(state["most_held"], state["holding"])
            time.sleep(0.3)
            with lock:
                state["holding"] -= 1
            return self.answer(200, b"body " + n.encode())
        if path == "/stats":
            with lock:
                text = "%d %d %s" % (state["max"], state["most_held"], ",".join(state["holds"]))
                state["max"] = state["open"]
                state["most_held"] = 0
                state["holds"] = []
            return self.answer(200, text.encode())
        if path == "/drip-closed":
            with lock:
                return self.answer(200, str(state["drip_closed"]).encode())
        if path == "/drip":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(1200):
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                with lock:
                    state["drip_closed"] += 1
            self.close_connection = True
            return
        if path == "/silent-seen":
            with lock:
                return self.answer(200, str(state["silent_seen"]).encode())
        if path == "/silent":
            with lock:
                state["silent_seen"] += 1
            time.sleep(30)
            self.close_connection = True
            return
        if path == "/endless-headers":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            try:
                for i in range(100000):
                    self.wfile.write(b"X-Endless-%d: %s\r\n" % (i, b"y" * 64))
            except OSError:
                pass
            self.close_connection = True
            return
        return self.answer(404, b"no such route")

    do_GET = route
    do_POST = route
    do_PUT = route


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends when the test closes our standard input.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
