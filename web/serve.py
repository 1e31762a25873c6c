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
One thread holds every connection: it reads whole request heads and sends
each answer as fast as its client takes it, with deadlines and caps, so that a
client that stalls (idle, sending half a head, or asking for the engine and
never reading) costs a descriptor, not a thread, and delays nobody else.
"""
import collections
import errno
import http.server
import io
import ipaddress
import os
import selectors
import socket
import stat
import struct
import sys
import time
import urllib.parse

# A page's parallel loads (Chromium opens 6 connections per host, the page
# fetches about a dozen files) fit in the listen queue many times over.
kListenBacklog = 128
# A connection that has not sent its whole head by then is closed.
kHeadDeadlineS = 10.0
# Connections still sending their head; beyond this the oldest is dropped, so
# a flood of idle ones never delays a fresh request by more than one accept.
kMaxPendingHeads = 256
# A browser's request head is well under 8 KiB.
kMaxHeadBytes = 16384
# An answer whose client has taken none of it for this long is dropped. A
# browser on this machine takes the 3.8 MB engine in milliseconds; one that
# reads slowly but steadily keeps its connection.
kSendStallS = 10.0
# Answers on their way at once; beyond this the one stalled longest is
# dropped. A page needs about a dozen. Each holds a socket and a file, so
# these and the pending heads fit the usual limit of 1024 descriptors.
kMaxAnswers = 256
# One sendfile() call's share, so that one fast reader does not keep the
# others waiting for the whole engine.
kSendChunkBytes = 1 << 20
# Out of descriptors with nothing left to shed, the listener rests this long
# instead of retrying the accept at full speed.
kAcceptPauseS = 0.1
kOutOfDescriptors = (errno.EMFILE, errno.ENFILE)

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
    """One request, whose head the server has already read; writes the
    answer's head into `wfile` and leaves the file to send in `body`."""

    def version_string(self):
        return "velto-page"

    def __init__(self, connection, address, server, head):
        self.head_ = head
        self.body = None  # (fd, size) of the file to send after the head
        super().__init__(connection, address, server)

    def setup(self):
        self.connection = self.request
        self.rfile = io.BytesIO(self.head_)
        self.wfile = io.BytesIO()

    def finish(self):
        pass  # the server sends what wfile holds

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
        try:
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(size))
            self.end_headers()
        except BaseException:
            os.close(fd)
            raise
        if with_body:
            self.body = (fd, size)
        else:
            os.close(fd)

    def open_file(self, target):
        """(status, (fd, size, type)) for a regular file inside the folder, else (status, None)."""
        try:
            path = urllib.parse.urlsplit(target).path
        except ValueError:  # a target that is no URL, such as http://[::1/
            return 400, None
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
        while True:
            try:
                # Non-blocking, so that a FIFO cannot hold the server in open().
                fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
                break
            except OSError as error:
                if error.errno not in kOutOfDescriptors:
                    return 404, None
                if not self.server.shed_idlest():
                    return 503, None
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            os.close(fd)
            return 404, None
        content_type = kTypes.get(os.path.splitext(real)[1].lower(), "application/octet-stream")
        return 200, (fd, info.st_size, content_type)


class Head:
    """A connection still sending its request head."""
    __slots__ = ("data", "address", "since", "deadline")

    def __init__(self, address, now):
        self.data, self.address, self.since, self.deadline = bytearray(), address, now, now + kHeadDeadlineS


class Answer:
    """A connection whose answer is on its way: the rest of its head, then the file's."""
    __slots__ = ("head", "fd", "offset", "left", "since", "deadline")

    def __init__(self, head, body, now):
        self.head = memoryview(head)
        self.fd, self.left = body if body else (None, 0)
        self.offset = 0
        self.progressed(now)

    def progressed(self, now):
        self.since, self.deadline = now, now + kSendStallS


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
        # Each ordered by deadline, soonest (and so idle longest) first.
        self.heads = collections.OrderedDict()    # connection -> Head
        self.answers = collections.OrderedDict()  # connection -> Answer
        self.listen_again_at = None  # while the listener rests

    def forget(self, connection):
        self.heads.pop(connection, None)
        answer = self.answers.pop(connection, None)
        if answer is not None and answer.fd is not None:
            os.close(answer.fd)
        try:
            self.selector.unregister(connection)
        except (KeyError, ValueError):
            pass

    def close(self, connection):
        """Ends a connection whose answer (if any) is all sent."""
        self.forget(connection)
        try:
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        connection.close()

    def drop(self, connection):
        """Ends a connection at once: its unsent answer is discarded (a reset),
        not left in the kernel behind a window that may never open."""
        self.forget(connection)
        try:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        connection.close()

    def shed_idlest(self):
        """Ends the connection idle longest, head or answer; False if none is held."""
        oldest_head = next(iter(self.heads), None)
        oldest_answer = next(iter(self.answers), None)
        if oldest_answer is not None and (oldest_head is None or
                                          self.answers[oldest_answer].since <= self.heads[oldest_head].since):
            self.drop(oldest_answer)
        elif oldest_head is not None:
            self.close(oldest_head)
        else:
            return False
        return True

    def accept(self):
        while True:
            try:
                connection, address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except ConnectionAbortedError:
                continue  # gone before it was taken
            except OSError as error:
                # Out of descriptors: the connection idle longest makes room.
                if error.errno in kOutOfDescriptors and self.shed_idlest():
                    continue
                self.selector.unregister(self.socket)
                self.listen_again_at = time.monotonic() + kAcceptPauseS
                return
            if len(self.heads) >= kMaxPendingHeads:
                self.close(next(iter(self.heads)))
            connection.setblocking(False)
            self.heads[connection] = Head(address, time.monotonic())
            self.selector.register(connection, selectors.EVENT_READ)

    def receive(self, connection):
        head = self.heads[connection]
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
        head.data += chunk
        if b"\r\n\r\n" not in head.data and b"\n\n" not in head.data and len(head.data) < kMaxHeadBytes:
            return
        # A whole head (or one too long, which is refused).
        self.heads.pop(connection)
        try:
            answer_head, body = self.respond(connection, head.address, bytes(head.data))
        except Exception as error:
            print(f"serve.py: {error!r}", file=sys.stderr, flush=True)
            self.drop(connection)
            return
        if len(self.answers) >= kMaxAnswers:
            self.drop(next(iter(self.answers)))
        self.answers[connection] = Answer(answer_head, body, time.monotonic())
        self.selector.modify(connection, selectors.EVENT_WRITE)
        self.send(connection)

    def respond(self, connection, address, head):
        """(the answer's head, (fd, size) of the file to follow or None)."""
        if b"\n\n" not in head.replace(b"\r\n", b"\n"):
            return (b"HTTP/1.0 431 Request Header Fields Too Large\r\n"
                    b"Content-Length: 0\r\nConnection: close\r\n\r\n"), None
        handler = PageHandler(connection, address, self, head)
        return handler.wfile.getvalue(), handler.body

    def send(self, connection):
        """What the client takes of its answer now: the rest of the head, then
        at most one chunk of the file, so that clients that read fast take
        turns; closes the connection once all is sent."""
        answer = self.answers[connection]
        try:
            if answer.head:
                sent = connection.send(answer.head)
                answer.head = answer.head[sent:]
            elif answer.left:
                sent = os.sendfile(connection.fileno(), answer.fd, answer.offset,
                                   min(answer.left, kSendChunkBytes))
                if sent == 0:  # the file shrank since its length was sent
                    self.drop(connection)
                    return
                answer.offset += sent
                answer.left -= sent
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self.drop(connection)  # the client went away
            return
        if answer.head or answer.left:
            answer.progressed(time.monotonic())
            self.answers.move_to_end(connection)
        else:
            self.close(connection)

    def serve_forever(self):
        self.selector.register(self.socket, selectors.EVENT_READ)
        while True:
            timeout = 1.0
            if self.listen_again_at is not None:
                timeout = max(0.0, min(timeout, self.listen_again_at - time.monotonic()))
            for key, _ in self.selector.select(timeout):
                # A connection shed while handling an earlier event is in neither.
                if key.fileobj is self.socket:
                    self.accept()
                elif key.fileobj in self.heads:
                    self.receive(key.fileobj)
                elif key.fileobj in self.answers:
                    self.send(key.fileobj)
            now = time.monotonic()
            for entries, end in ((self.heads, self.close), (self.answers, self.drop)):
                while entries:
                    oldest = next(iter(entries))
                    if entries[oldest].deadline > now:
                        break
                    end(oldest)
            if self.listen_again_at is not None and now >= self.listen_again_at:
                self.listen_again_at = None
                self.selector.register(self.socket, selectors.EVENT_READ)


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
