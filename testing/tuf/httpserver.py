#!/usr/bin/python3
# Copyright the vxkit authors. Licensed under the Apache License 2.0.
"""An HTTP (or, with --tls, HTTPS) server on 127.0.0.1 for the tests.

Serves the files below --root on a free port, prints "PORT <n>" on standard
output (flushed), and exits when standard input closes.  Each request's path
is appended to the --log file as it arrives.  A path given with --endless
is answered with data that never ends (no length announced), as an attacker
would send it.  The first request of a path given with --hold is answered
with the file as it was when the request came, but only once the file
named by --gate exists, so that a test can stop a client in the middle of
its work.  With --keep-alive the server speaks HTTP/1.1 and keeps each
connection open from one request to the next (an error page included), as
production servers do.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--endless", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--hold", action="append", default=[])
    parser.add_argument("--gate")
    parser.add_argument("--keep-alive", action="store_true")
    args = parser.parse_args()
    log_lock = threading.Lock()
    held = set()

    class Handler(http.server.SimpleHTTPRequestHandler):
        if args.keep_alive:
            protocol_version = "HTTP/1.1"
            # Each answer's header and body go out at once, not held back
            # for the client's acknowledgement of the previous piece.
            disable_nagle_algorithm = True

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, *a):
            pass

        def do_GET(self):
            if args.log:
                with log_lock, open(args.log, "a") as log:
                    log.write(self.path + "\n")
            if self.path in args.hold:
                with log_lock:
                    first = self.path not in held
                    held.add(self.path)
                if first:
                    return self.answer_held()
            if self.path in args.endless:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                chunk = b"A" * 65536
                try:
                    while True:
                        self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    return
            return super().do_GET()

        def send_error(self, code, message=None, explain=None):
            if not args.keep_alive:
                return super().send_error(code, message, explain)
            page = ("<html><body>%d</body></html>\n" % code).encode()
            self.send_response(code, message)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(page)

        def answer_held(self):
            try:
                with open(self.translate_path(self.path), "rb") as file:
                    data = file.read()
            except OSError:
                self.send_error(404)
                return
            while not os.path.exists(args.gate):
                time.sleep(0.01)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


main()
