#!/usr/bin/env python3
"""Serves the built page on the loopback interface only.

Usage: serve.py FOLDER [PORT]   (default 8000; 0 picks a free one); prints
the address once it is listening.

The page shares memory with its audio thread (SharedArrayBuffer), which the
browser allows only to a cross-origin isolated page, hence the opener and
embedder policies. Listening on loopback keeps other machines out; the rest
keeps out what a web page in the same browser could reach:
- only names of this machine in the Host header, so that a foreign site whose
  name was rebound to 127.0.0.1 reads nothing;
- only regular files whose real path lies inside the folder (no symlink out of
  it, no device, no FIFO), and no folder listings;
- no framing by other sites, no reading by other origins.
Idle or half-sent connections are held by one thread that waits for whole
request heads, with a deadline and a cap, so that they can neither pile up
threads nor stall the page's own requests.
"""
import collections
import concurrent.futures
import errno
import http.server
import io
import ipaddress
import os
import selectors
import shutil
import socket
import stat
import sys
import time
import urllib.parse

# A page's parallel loads (Chromium opens 6 connections per host, the page
# fetches about a dozen files) fit in the listen queue many times over.
kListenBacklog = 128
# Whole request heads are handed to this many workers; files are small and
# local, so a few serve the page at full speed.
kWorkers = 8
# A connection that has not sent its whole head by then is closed.
kHeadDeadlineS = 10.0
# Connections still sending their head; beyond this the oldest is dropped, so
# a flood of idle ones never delays a fresh request by more than one accept.
kMaxPendingHeads = 256
# A browser's request head is well under 8 KiB.
kMaxHeadBytes = 16384
# A worker gives up on a client that stops reading its response.
kSendTimeoutS = 20.0

kTypes = {
    ".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8", ".mjs": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm", ".wav": "audio/wav", ".json": "application/json",
    ".png": "image/png", ".svg": "image/svg+xml",
}


def is_local_host(host_header):
    """True for localhost, a name under .localhost, or a loopback address, with or without a port."""
    host = host_header.strip().lower()
    if host.startswith("["):
        name, bracket, port = host[1:].partition("]")
        if not bracket or (port and not (port.startswith(":") and port[1:].isdigit())):
            return False
    else:
        name, colon, port = host.partition(":")
        if colon and not port.isdigit():
            return False
    name = name.rstrip(".")
    if name == "localhost" or name.endswith(".localhost"):
        return True
    try:
        return ipaddress.ip_address(name).is_loopback
    except ValueError:
        return False


class PageHandler(http.server.BaseHTTPRequestHandler):
    """One request, whose head the server has already read."""

    def version_string(self):
        return "velto-page"

    def __init__(self, connection, address, server, head):
        self.head_ = head
        super().__init__(connection, address, server)

    def setup(self):
        self.connection = self.request
        self.connection.settimeout(kSendTimeoutS)
        self.rfile = io.BytesIO(self.head_)
        self.wfile = self.connection.makefile("wb")

    def finish(self):
        try:
            self.wfile.flush()
        except OSError:
            pass
        self.wfile.close()
        self.rfile.close()

    def log_message(self, format, *args):
        pass

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Content-Security-Policy", "frame-ancestors 'none'")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        self.serve(with_body=True)

    def do_HEAD(self):
        self.serve(with_body=False)

    def serve(self, with_body):
        hosts = self.headers.get_all("Host", [])
        if len(hosts) != 1 or not is_local_host(hosts[0]):
            self.send_error(421, "This server answers only to localhost")
            return
        status, found = self.open_file(self.path)
        if found is None:
            self.send_error(status)
            return
        fd, size, content_type = found
        with open(fd, "rb") as file:
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if with_body:
                shutil.copyfileobj(file, self.wfile)

    def open_file(self, target):
        """(status, (fd, size, type)) for a regular file inside the folder, else (status, None)."""
        path = urllib.parse.urlsplit(target).path
        try:
            decoded = urllib.parse.unquote_to_bytes(path).decode("utf-8")
        except UnicodeDecodeError:
            return 400, None
        if not decoded.startswith("/") or any(ord(c) < 0x20 or c == "\x7f" for c in decoded):
            return 400, None
        parts = [part for part in decoded.split("/") if part not in ("", ".")]
        if ".." in parts or any("\\" in part for part in parts):
            return 404, None
        if decoded.endswith("/"):
            parts.append("index.html")
        root = self.server.root
        real = os.path.realpath(os.path.join(root, *parts))
        if os.path.commonpath([real, root]) != root:
            return 404, None
        try:
            # Non-blocking, so that a FIFO cannot hold the worker in open().
            fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            return 404, None
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            os.close(fd)
            return 404, None
        content_type = kTypes.get(os.path.splitext(real)[1].lower(), "application/octet-stream")
        return 200, (fd, info.st_size, content_type)


class PageServer:
    def __init__(self, folder, port):
        self.root = os.path.realpath(folder)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.socket.bind(("127.0.0.1", port))
        except BaseException:
            self.socket.close()
            raise
        self.socket.listen(kListenBacklog)
        self.socket.setblocking(False)
        self.port = self.socket.getsockname()[1]
        self.selector = selectors.DefaultSelector()
        self.pending = collections.OrderedDict()  # connection -> [head so far, deadline, address], oldest first
        self.workers = concurrent.futures.ThreadPoolExecutor(kWorkers)

    def close(self, connection):
        self.pending.pop(connection, None)
        try:
            self.selector.unregister(connection)
        except (KeyError, ValueError):
            pass
        connection.close()

    def accept(self):
        while True:
            try:
                connection, address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as error:
                # Out of descriptors: shed the oldest idle connection and retry later.
                if error.errno in (errno.EMFILE, errno.ENFILE) and self.pending:
                    self.close(next(iter(self.pending)))
                return
            if len(self.pending) >= kMaxPendingHeads:
                self.close(next(iter(self.pending)))
            connection.setblocking(False)
            self.pending[connection] = [bytearray(), time.monotonic() + kHeadDeadlineS, address]
            self.selector.register(connection, selectors.EVENT_READ)

    def receive(self, connection):
        entry = self.pending[connection]
        try:
            chunk = connection.recv(kMaxHeadBytes)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self.close(connection)
            return
        if not chunk:
            self.close(connection)
            return
        entry[0] += chunk
        if b"\r\n\r\n" not in entry[0] and b"\n\n" not in entry[0] and len(entry[0]) < kMaxHeadBytes:
            return
        # A whole head (or one too long, which the handler refuses): to a worker.
        self.pending.pop(connection)
        self.selector.unregister(connection)
        connection.setblocking(True)
        self.workers.submit(self.handle, connection, entry[2], bytes(entry[0]))

    def handle(self, connection, address, head):
        try:
            if b"\n\n" in head.replace(b"\r\n", b"\n"):
                PageHandler(connection, address, self, head)
            else:
                connection.sendall(b"HTTP/1.0 431 Request Header Fields Too Large\r\n"
                                   b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass  # the client went away
        except Exception as error:
            print(f"serve.py: {error!r}", file=sys.stderr, flush=True)
        finally:
            try:
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            connection.close()

    def serve_forever(self):
        self.selector.register(self.socket, selectors.EVENT_READ)
        while True:
            for key, _ in self.selector.select(timeout=1.0):
                if key.fileobj is self.socket:
                    self.accept()
                elif key.fileobj in self.pending:
                    self.receive(key.fileobj)
            now = time.monotonic()
            while self.pending:
                oldest = next(iter(self.pending))
                if self.pending[oldest][1] > now:
                    break
                self.close(oldest)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit(f"serve.py: {folder} holds no index.html (build the page first: make web)")
    try:
        port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
        if not 0 <= port <= 65535:
            raise ValueError
    except ValueError:
        sys.exit(f"serve.py: the port must be a number from 0 to 65535, not {sys.argv[2]!r}")
    try:
        server = PageServer(folder, port)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            sys.exit(f"serve.py: port {port} is already in use; choose another (make web PORT={port + 1 if port < 65535 else 8080})")
        if error.errno == errno.EACCES:
            sys.exit(f"serve.py: port {port} needs privileges; choose one above 1023 (make web PORT=8000)")
        sys.exit(f"serve.py: cannot listen on port {port}: {error.strerror}")
    print(f"Serving the page on http://localhost:{server.port}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
