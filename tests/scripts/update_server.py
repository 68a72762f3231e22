#!/usr/bin/python3
"""Serves the files of a folder over HTTP on 127.0.0.1 with python's http.server, for the
update check's tests, without logging requests. Prints "READY" once it listens. With a
third argument, appends the path of every request to that file, one a line.

usage: update_server.py PORT FOLDER [REQUEST_LOG]
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    request_log = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.request_log:
            with open(self.request_log, "a") as out:
                out.write(self.path + "\n")
        super().do_GET()


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    Handler.request_log = sys.argv[3] if len(sys.argv) > 3 else None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
