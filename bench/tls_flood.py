#!/usr/bin/env python3
"""The lines flood over TLS: the real window against `openssl s_client`.

Usage: bench/tls_flood.py [--build DIR] [--mib N] [--runs N]

One sender for both, a TLS server of Python's ssl with a self-signed
certificate made here, sends N MiB of 76-byte lines to the one client that
connects, then closes (it sends about twice as fast as s_client takes).
Timed from the handshake's end to the last byte handed to the kernel:
  - anchor: `openssl s_client -quiet > /dev/null`;
  - Corvexa: the program itself on an Xvfb of its own (xcb), started with
    `--tls --tls-trust FINGERPRINT --connect localhost:PORT`.
The window reads as fast as it shows what arrives, so TCP's flow control holds
the sender to the window's pace; what the kernel still buffers at the end (a
few MiB) is not waited for. Prints the median of the runs and the
ratio; the goal is at least 0.5. Standalone: it uses nothing of bench.py.
"""
import argparse
import os
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = "The quick brown fox jumps over the lazy dog; 0123456789 abcdefghijklmnopqrs"  # + LF: 76 bytes
GOAL = 0.5
WAIT_S = 600


def make_certificate(directory):
    cert, key = os.path.join(directory, "c.pem"), os.path.join(directory, "k.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost"], check=True, capture_output=True)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return cert, key, out.strip().split("=", 1)[1]


class Sender:
    """A TLS server of Python's ssl on a thread: sends `size` bytes of lines to
    the one client that connects, then closes; timed from the handshake's end
    to the last byte handed to the kernel."""

    def __init__(self, cert, key, size):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(WAIT_S)
        self.port = self.listener.getsockname()[1]
        self.size = size
        self.elapsed = None
        self.error = None
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        chunk = ((LINE + "\n").encode()) * 16384
        try:
            connection, _ = self.listener.accept()
            connection.settimeout(WAIT_S)
            tls = self.context.wrap_socket(connection, server_side=True)
            started = time.monotonic()
            sent = 0
            while sent < self.size:
                part = chunk[: self.size - sent]
                tls.sendall(part)
                sent += len(part)
            self.elapsed = time.monotonic() - started
            tls.close()
        except (OSError, ssl.SSLError) as error:
            self.error = error

    def seconds(self):
        self.thread.join(WAIT_S)
        if self.elapsed is None:
            raise RuntimeError(f"the flood did not go through: {self.error}")
        return self.elapsed

    def stop(self):
        self.listener.close()


def anchor(cert, key, size):
    sender = Sender(cert, key, size)
    try:
        client = subprocess.Popen(["openssl", "s_client", "-connect", f"127.0.0.1:{sender.port}", "-quiet"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = sender.seconds()
        client.wait(60)
        return size / seconds / 1e6
    finally:
        sender.stop()


def window(build, cert, key, fingerprint, size):
    sender = Sender(cert, key, size)
    program = None
    try:
        env = dict(os.environ, LC_ALL="C.UTF-8")
        program = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests", "support", "xvfb_run.py"), "--timeout", str(WAIT_S), "--",
             os.path.join(build, "app", "corvexa"), "--tls", "--tls-trust", fingerprint,
             "--connect", f"localhost:{sender.port}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return size / sender.seconds() / 1e6
    finally:
        sender.stop()
        if program and program.poll() is None:
            program.terminate()  # the program takes SIGTERM as Exit
            try:
                program.wait(30)
            except subprocess.TimeoutExpired:
                program.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    size = args.mib * 1024 * 1024
    with tempfile.TemporaryDirectory() as directory:
        cert, key, fingerprint = make_certificate(directory)
        anchors, windows = [], []
        for run in range(args.runs):
            anchors.append(anchor(cert, key, size))
            windows.append(window(args.build, cert, key, fingerprint, size))
            print(f"run {run + 1}: Corvexa {windows[-1]:.0f} MB/s, s_client {anchors[-1]:.0f} MB/s", flush=True)
    corvexa, reference = statistics.median(windows), statistics.median(anchors)
    ratio = corvexa / reference
    print("| measure | Corvexa | anchor | ratio | goal | met |")
    print("|---|---|---|---|---|---|")
    print(f"| 76-byte lines flood over TLS, {args.mib} MiB | {corvexa:.0f} MB/s | "
          f"openssl s_client {reference:.0f} MB/s | {ratio:.2f} | >= {GOAL:.2f} | {'yes' if ratio >= GOAL else 'no'} |")
    return 0 if ratio >= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
