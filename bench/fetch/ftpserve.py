#!/usr/bin/env python3
"""Anonymous read-only FTP server on 127.0.0.1 for the fetch benchmark.

    ftpserve.py ROOT PORTFILE

Serves ROOT at a free port, writes the port into PORTFILE and runs until
it is killed."""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, portfile = sys.argv[1], sys.argv[2]
    logger = logging.getLogger("pyftpdlib")
    logger.addHandler(logging.NullHandler())
    logger.setLevel(logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "vxkit benchmark server"
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 512
    with open(portfile + ".tmp", "w") as out:
        out.write(str(server.socket.getsockname()[1]))
    import os
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
