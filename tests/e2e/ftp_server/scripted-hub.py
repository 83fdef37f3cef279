#!/usr/bin/python3
"""An FTP hub on 127.0.0.1 for tolbrix-send's tests, with scripted replies.

usage: scripted-hub.py ROOT PORT_FILE LOG_FILE [--stor REPLY] [--retr REPLY] [--greet REPLY]
                       [--drop-after-stor] [--sessions N]

Serves ROOT to the user "node" with the password "secret" on a free port, which it writes to
PORT_FILE once it listens. Every STOR and RETR that comes in is a line of LOG_FILE, with the
bytes stored. --stor gives the reply that ends an upload in place of 226 (a 553 is given before
the data instead, as a hub that refuses the path does), --retr the reply to every RETR in place
of the file, --greet the greeting in place of 220 (a 421 then closes the session), and
--drop-after-stor closes the connection once an upload's data is in, without a reply. It ends
by itself after N sessions (1 by default) or a minute.
"""
import argparse
import logging
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

LIFETIME_SECONDS = 60


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("port_file")
    parser.add_argument("log_file")
    parser.add_argument("--stor")
    parser.add_argument("--retr")
    parser.add_argument("--greet")
    parser.add_argument("--drop-after-stor", action="store_true")
    parser.add_argument("--sessions", type=int, default=1)
    options = parser.parse_args()

    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    log = open(options.log_file, "a", buffering=1)
    ended = []

    class Hub(FTPHandler):
        last_command = ""

        def handle(self):
            if options.greet:
                self.respond(options.greet)
                self.close_when_done()
                return
            super().handle()

        def ftp_STOR(self, file, mode="w"):
            log.write("STOR %s\n" % os.path.relpath(file, options.root))
            if options.stor and options.stor.startswith("553"):
                self.respond(options.stor)
                return
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            log.write("RETR %s\n" % os.path.relpath(file, options.root))
            if options.retr:
                self.respond(options.retr)
                return
            return super().ftp_RETR(file)

        received = False
        drop_pending = False

        def on_file_received(self, file):
            with open(file, "rb") as stored:
                log.write("STORED %s %d\n" % (os.path.relpath(file, options.root),
                                             len(stored.read())))
            self.received = True
            if self.drop_pending:
                self.socket.shutdown(socket.SHUT_RDWR)

        def respond(self, resp, logfun=None):
            if resp.startswith("226 Transfer complete") and self.last_command == "STOR":
                if options.drop_after_stor:
                    # The line goes dead under the client, as a dropped connection does, once
                    # the file is stored and logged, so that the log is whole when the client
                    # has given up.
                    if self.received:
                        self.socket.shutdown(socket.SHUT_RDWR)
                    else:
                        self.drop_pending = True
                    return
                if options.stor:
                    resp = options.stor
            if logfun is None:
                super().respond(resp)
            else:
                super().respond(resp, logfun)

        def pre_process_command(self, line, cmd, arg):
            self.last_command = cmd
            return super().pre_process_command(line, cmd, arg)

        def on_disconnect(self):
            ended.append(1)

    authorizer = DummyAuthorizer()
    authorizer.add_user("node", "secret", options.root, perm="elradfmw")
    Hub.authorizer = authorizer
    Hub.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Hub)
    port = server.socket.getsockname()[1]
    with open(options.port_file + ".new", "w") as port_file:
        port_file.write("%d\n" % port)
    os.rename(options.port_file + ".new", options.port_file)
    deadline = time.monotonic() + LIFETIME_SECONDS
    while len(ended) < options.sessions and time.monotonic() < deadline:
        server.serve_forever(timeout=0.1, blocking=False)
    server.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
