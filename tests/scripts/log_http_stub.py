#!/usr/bin/env python3
"""A unit's log endpoints over HTTP on port 80 of one loopback address, for the log collection
tests.

    log_http_stub.py ADDRESS MODE READY_FILE

MODE "gen2": GET /cgi-bin/log.py?start=1 answers a small zip archive.
MODE "gen1": GET /cgi-bin/VORNAgorvellog.sh answers "prepared", GET /VORNAdeviceLog.tar.gz a
small gzip archive.
MODE "slow": every request answers 200 and then one byte a second, without end.
MODE "missing": every request answers 404.
Every other path answers 404. Writes READY_FILE once it listens; runs until killed.
"""

import gzip
import http.server
import io
import socketserver
import sys
import time
import zipfile

address, mode, ready = sys.argv[1], sys.argv[2], sys.argv[3]


def zip_bytes():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("unit.log", "unit log of " + address + "\n")
    return out.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, body, status=200):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if mode == "slow":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                return
        if mode == "gen2" and self.path == "/cgi-bin/log.py?start=1":
            return self.answer(zip_bytes())
        if mode == "gen1" and self.path == "/cgi-bin/VORNAgorvellog.sh":
            return self.answer(b"prepared")
        if mode == "gen1" and self.path == "/VORNAdeviceLog.tar.gz":
            return self.answer(gzip.compress(b"device log of " + address.encode()))
        self.answer(b"not found", 404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server((address, 80), Handler)
with open(ready, "w") as f:
    f.write("ready")
server.serve_forever()
