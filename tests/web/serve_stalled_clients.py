#!/usr/bin/env python3
"""The page's server against clients that ask for the engine and never read
its answer, over real sockets (Node.js cannot shrink a socket's receive
buffer, hence Python here). Run by web/test.sh; VELTO_SOURCE_DIR names the
source tree.

A stalled reader asks for an engine-sized file (4 MiB, the built engine is
3.8 MB) through a 4 KiB receive buffer and never reads: its answer can never
be sent, so whatever holds it waits on that client alone.
"""
import importlib.util
import os
import re
import resource
import select
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

serve_path = os.path.join(os.environ["VELTO_SOURCE_DIR"], "web", "serve.py")
spec = importlib.util.spec_from_file_location("serve", serve_path)
serve = importlib.util.module_from_spec(spec)
spec.loader.exec_module(serve)

kEngineBytes = 4 << 20
kStalledReceiveBytes = 4096
# What a fresh request may wait beside any number of stalled readers: the
# server's own scheduling costs well under a millisecond; the rest is margin
# for a loaded 2-core machine.
kFreshAnswerS = 1.0
kClockTicksPerS = os.sysconf("SC_CLK_TCK")


class Served:
    """serve.py on a free port, optionally with a cap on its descriptors."""

    def __init__(self, folder, descriptor_limit=None):
        def limit_descriptors():
            if descriptor_limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptor_limit, descriptor_limit))
        self.process = subprocess.Popen(["python3", serve_path, folder, "0"], stdout=subprocess.PIPE,
                                        preexec_fn=limit_descriptors, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://localhost:(\d+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError(f"serve.py did not start: {line!r}")
        self.port = int(match.group(1))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()

    def cpu_s(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / kClockTicksPerS  # utime + stime

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))


def stalled_readers(port, count):
    """Connections that asked for the engine through a 4 KiB window and never read."""
    readers = []
    for _ in range(count):
        reader = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, kStalledReceiveBytes)
        reader.connect(("127.0.0.1", port))
        reader.sendall(b"GET /velto_engine.wasm HTTP/1.1\r\nHost: localhost\r\n\r\n")
        readers.append(reader)
    # Until each has its first bytes (the server has taken it up) or 2 s have passed.
    waiting, until = set(readers), time.monotonic() + 2.0
    while waiting and time.monotonic() < until:
        readable, _, _ = select.select(list(waiting), [], [], 0.1)
        waiting -= set(readable)
    return readers


def fetch(port, target, timeout_s=30.0):
    """(status, body, seconds until the whole answer was in)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout_s) as client:
        client.sendall(f"GET {target} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while chunk := client.recv(1 << 16):
            chunks.append(chunk)
    answer = b"".join(chunks)
    head, _, body = answer.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head else None
    return status, body, time.monotonic() - started


class StalledReaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velto-serve-stalled-")
        cls.index = b"<!doctype html><title>Talkers around your head</title>\n"
        cls.engine = os.urandom(kEngineBytes)
        with open(os.path.join(cls.folder, "index.html"), "wb") as file:
            file.write(cls.index)
        with open(os.path.join(cls.folder, "velto_engine.wasm"), "wb") as file:
            file.write(cls.engine)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def serve(self, descriptor_limit=None):
        served = Served(self.folder, descriptor_limit)
        self.addCleanup(served.close)
        return served

    def hold(self, readers):
        self.addCleanup(lambda: [reader.close() for reader in readers])
        return readers

    def assert_fresh_answers(self, served, label):
        """The page and the whole engine, each within the bound; returns the page's wait."""
        waits = []
        for target, content in (("/index.html", self.index), ("/velto_engine.wasm", self.engine)):
            status, body, wait_s = fetch(served.port, target)
            self.assertEqual(status, 200, f"{label}: {target}")
            self.assertTrue(body == content, f"{label}: {target}: the body differs")
            self.assertLess(wait_s, kFreshAnswerS, f"{label}: {target} took {wait_s:.2f} s")
            waits.append(wait_s)
        return waits[0]

    def test_a_fresh_request_is_answered_at_once_beside_stalled_readers(self):
        for count in (8, 16, 60):
            with self.subTest(stalled=count):
                served = self.serve()
                self.hold(stalled_readers(served.port, count))
                wait_s = self.assert_fresh_answers(served, f"{count} stalled readers")
                print(f"\n  {count} stalled readers: the page answered in {wait_s * 1000:.1f} ms", end="")
        print()

    def test_stalled_readers_are_let_go_at_the_send_deadline(self):
        served = self.serve()
        baseline = served.descriptors()
        self.hold(stalled_readers(served.port, 60))
        self.assertGreater(served.descriptors(), baseline + 60, "the stalled readers were not taken up")
        until = time.monotonic() + serve.kSendStallS + 10.0
        while served.descriptors() > baseline and time.monotonic() < until:
            time.sleep(0.2)
        self.assertEqual(served.descriptors(), baseline,
                         f"descriptors still held {serve.kSendStallS + 10.0:.0f} s after the answers stalled")

    # 60 answers in flight need about 120 descriptors: the server runs out
    # and must shed what waits longest, not retry the accept at full speed.
    def test_out_of_descriptors_the_server_sheds_stalled_readers_and_stays_quiet(self):
        served = self.serve(descriptor_limit=64)
        cpu_before_s, window_s = served.cpu_s(), 10.0
        started = time.monotonic()
        self.hold(stalled_readers(served.port, 60))
        self.assert_fresh_answers(served, "64 descriptors, 60 stalled readers")
        time.sleep(max(0.0, started + window_s - time.monotonic()))
        cpu_s = served.cpu_s() - cpu_before_s
        print(f"\n  64 descriptors, 60 stalled readers: {cpu_s:.2f} s of CPU in {window_s:.0f} s")
        self.assertLess(cpu_s, 2.0)
        self.assert_fresh_answers(served, "64 descriptors, after the window")


if __name__ == "__main__":
    unittest.main(verbosity=2)
