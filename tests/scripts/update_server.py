#!/usr/bin/python3
"""Serves the files of a folder over HTTP on 127.0.0.1 like python's http.server, for the
update check's tests. A path beginning "/broken" answers 503 with a body cut short of its
announced length, so that the download fails. Prints "READY" once it listens.

usage: update_server.py PORT FOLDER
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/broken"):
            self.send_response(503)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"short")
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
