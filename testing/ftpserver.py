#!/usr/bin/python3
"""A small FTP server for the kit's tests, on 127.0.0.1 only.

Listens on a free port, prints "PORT <n>" on standard output (flushed), then
serves until killed or until standard input reaches end of file (so that it
never outlives the test that started it).

The anonymous user (any password) reads and writes below --root; server
paths such as /ps/products/vx2/fixes map to ROOT/ps/products/vx2/fixes.
TYPE A transfers send CR LF line ends and store LF line ends.

Faults, for the failure paths of clients:
  --refuse-login          every login is answered 530
  --anonymous-password P  the anonymous user logs in with password P only
  --user NAME:PASSWORD    a named user as well, same root and rights
  --drop-data-after N     a data connection is closed after N bytes were
                          sent on it, and the transfer answered 426
  --stall-after N         after N bytes sent on a data connection nothing
                          more is sent, and both connections stay open
  --throttle N            data connections carry at most N bytes a second
  --fail-retr NAME        RETR of a file named NAME is answered 550
Hostile servers, for the checks of what a client believes:
  --size-lie N            SIZE answers the file's size plus N (N may be
                          negative: a size smaller than what RETR sends)
  --drip                  data connections carry one byte a second and
                          never stop (a transfer kept alive by a trickle)
  --crlf                  accepted for clarity; TYPE A always sends CR LF
  --endless-retr          RETR sends the file and then never stops sending
                          (SIZE still answers the file's size)
  --no-size               SIZE is answered 502, so no size is announced
  --endless-listing       NLST sends made-up names and never stops
  --listing-names N       NLST sends N made-up names after the real ones
  --nlst-450              NLST is answered 450 (no listing now)
  --list-size-lie N       LIST gives each file's size plus N
  --list-odd NAME         LIST gives the line of NAME in another form than
                          ls -l (the size first, as some servers do)
For the checks of what a client asks:
  --log FILE              every command received is appended to FILE, one
                          a line, as the client sent it
"""

import argparse
import logging
import os
import sys
import threading
import warnings

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS, FilesystemError
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Login refused.")


class OnePasswordAuthorizer(DummyAuthorizer):
    """The anonymous login takes one password, so that a client's is checked."""
    password = None

    def validate_authentication(self, username, password, handler):
        if username == "anonymous" and password != self.password:
            raise AuthenticationFailed("Anonymous login takes another password.")
        return super().validate_authentication(username, password, handler)


class FaultyDTPHandler(ThrottledDTPHandler):
    """Data connection that can drop or stall after a number of bytes.
    ThrottledDTPHandler never uses sendfile(), so every byte passes send()."""

    drop_after = None
    stall_after = None
    chunk_limit = None

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self._stalled = False

    def send(self, data):
        sent_so_far = self.tot_bytes_sent
        if self.stall_after is not None and sent_so_far >= self.stall_after:
            self._stall()
            return 0
        if self.drop_after is not None and sent_so_far >= self.drop_after:
            self._resp = ("426 Connection dropped; transfer aborted.", logging.info)
            self.close()
            return 0
        limit = min(x - sent_so_far for x in (self.stall_after, self.drop_after, 1 << 62)
                    if x is not None)
        if self.chunk_limit is not None:
            limit = min(limit, self.chunk_limit)
        return super().send(data[:limit])

    def _stall(self):
        if not self._stalled:
            self._stalled = True
            self._cancel_throttler()
            if self._idler is not None and not self._idler.cancelled:
                self._idler.cancel()
            self.del_channel()

    def add_channel(self, *args, **kwargs):
        # The throttler re-adds a sleeping channel; a stalled one stays out.
        if getattr(self, "_stalled", False):
            return
        return super().add_channel(*args, **kwargs)


class Producer:
    """Data for a data connection: head, then chunks from make(n) for
    n = 0, 1, ... until it returns an empty chunk (never, for an endless
    one)."""

    def __init__(self, head, make):
        self.head = head
        self.make = make
        self.count = 0

    def more(self):
        if self.head:
            head, self.head = self.head, b""
            return head
        chunk = self.make(self.count)
        self.count += 1
        return chunk


class ListingFS(AbstractedFS):
    """LIST lines that may lie about a size or be of another form."""

    size_lie = None
    odd_name = None

    def format_list(self, basedir, listing, ignore_err=True):
        for line in super().format_list(basedir, listing, ignore_err):
            text = line.decode("utf8", "replace").rstrip("\r\n")
            fields = text.split(None, 8)
            if len(fields) == 9 and self.size_lie is not None and text.startswith("-"):
                fields[4] = str(max(0, int(fields[4]) + self.size_lie))
                text = " ".join(fields)
            if len(fields) == 9 and fields[8] == self.odd_name:
                text = "%s %s" % (fields[4], fields[8])
            yield (text + "\r\n").encode("utf8")


def endless_bytes(_):
    return b"\x5a" * 65536


class TestFTPHandler(FTPHandler):
    dtp_handler = FaultyDTPHandler
    auth_failed_timeout = 0
    fail_retr = None
    endless_retr = False
    no_size = False
    endless_listing = False
    listing_names = None
    nlst_450 = False

    size_lie = None
    command_log = None

    def pre_process_command(self, line, cmd, arg):
        if self.command_log is not None:
            self.command_log.write(line + "\n")
            self.command_log.flush()
        return super().pre_process_command(line, cmd, arg)

    def ftp_NLST(self, path):
        if self.nlst_450:
            self.respond("450 No files found.")
            return None
        if not self.endless_listing and self.listing_names is None:
            return super().ftp_NLST(path)
        try:
            real = sorted(self.run_as_current_user(self.fs.listdir, path))
        except (OSError, FilesystemError) as err:
            self.respond("550 %s." % err)
            return None
        head = "".join(name + "\r\n" for name in real).encode()
        limit = self.listing_names

        def names(n):
            # A thousand names a chunk.
            first = n * 1000
            if limit is not None and first >= limit:
                return b""
            last = first + 1000 if limit is None else min(first + 1000, limit)
            return "".join("name%07d.zip\r\n" % i for i in range(first, last)).encode()

        self.push_dtp_data(Producer(head, names), isproducer=True, cmd="NLST")
        return path

    def ftp_SIZE(self, path):
        if self.no_size:
            self.respond("502 SIZE not implemented.")
            return None
        if self.size_lie is None:
            return super().ftp_SIZE(path)
        try:
            size = self.run_as_current_user(self.fs.getsize, path)
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return None
        self.respond("213 %d" % max(0, size + self.size_lie))
        return None

    def ftp_RETR(self, file):
        if self.fail_retr is not None and os.path.basename(file) == self.fail_retr:
            self.respond("550 Access denied.")
            return None
        if self.endless_retr:
            try:
                with self.run_as_current_user(self.fs.open, file, "rb") as opened:
                    head = opened.read()
            except (OSError, FilesystemError) as err:
                self.respond("550 %s." % err)
                return None
            self.push_dtp_data(Producer(head, endless_bytes), isproducer=True, cmd="RETR")
            return file
        return super().ftp_RETR(file)


def exit_at_end_of_input():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except Exception:
        pass
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--anonymous-password")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--drop-data-after", type=int)
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--fail-retr")
    parser.add_argument("--size-lie", type=int)
    parser.add_argument("--drip", action="store_true")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--endless-retr", action="store_true")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--endless-listing", action="store_true")
    parser.add_argument("--listing-names", type=int)
    parser.add_argument("--nlst-450", action="store_true")
    parser.add_argument("--list-size-lie", type=int)
    parser.add_argument("--list-odd")
    parser.add_argument("--log")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    warnings.simplefilter("ignore")  # write rights for anonymous are wanted here
    root = os.path.realpath(args.root)
    rights = "elradfmwMT"
    if args.refuse_login:
        authorizer = RefusingAuthorizer()
    elif args.anonymous_password is not None:
        authorizer = OnePasswordAuthorizer()
        authorizer.password = args.anonymous_password
    else:
        authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root, perm=rights)
    for entry in args.user:
        name, _, password = entry.partition(":")
        authorizer.add_user(name, password, root, perm=rights)

    FaultyDTPHandler.drop_after = args.drop_data_after
    FaultyDTPHandler.stall_after = args.stall_after
    FaultyDTPHandler.read_limit = args.throttle
    FaultyDTPHandler.write_limit = args.throttle
    if args.drip:
        FaultyDTPHandler.chunk_limit = 1
        FaultyDTPHandler.write_limit = 1
    TestFTPHandler.authorizer = authorizer
    TestFTPHandler.fail_retr = args.fail_retr
    TestFTPHandler.size_lie = args.size_lie
    TestFTPHandler.endless_retr = args.endless_retr
    TestFTPHandler.no_size = args.no_size
    TestFTPHandler.endless_listing = args.endless_listing
    TestFTPHandler.listing_names = args.listing_names
    TestFTPHandler.nlst_450 = args.nlst_450
    if args.log is not None:
        TestFTPHandler.command_log = open(args.log, "a")
    ListingFS.size_lie = args.list_size_lie
    ListingFS.odd_name = args.list_odd
    TestFTPHandler.abstracted_fs = ListingFS
    TestFTPHandler.banner = "vxkit test server ready."

    server = FTPServer(("127.0.0.1", 0), TestFTPHandler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()

    threading.Thread(target=exit_at_end_of_input, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
