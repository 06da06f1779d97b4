#!/usr/bin/python3
"""Takes the README's pictures of the real program on the X server it runs on
(scripts/screenshots.sh starts an Xvfb of its own for it).

Usage: screenshots.py BUILD_DIR DOCS_DIR

The program is started as a user starts it, driven with real key events
(xdotool) and grabbed as the X server holds it, tool tips included. The line
service is a socat on loopback that answers each line; the details view is
shown against a peer of this script's own that greets as a mail server does,
sends bytes no text shows, and resets. Every wait is bounded.
"""
import os
import socket
import struct
import subprocess
import sys
import threading
import time

WAIT_S = 20
# Hours and minutes in the clock, as most desktops show it.
ENV = dict(os.environ, LC_TIME="en_GB.UTF-8", LANG="C.UTF-8")
ENV.pop("LC_ALL", None)


def wait_until(what, check, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=WAIT_S).stdout


def window_of(process):
    def find():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                               capture_output=True, text=True, timeout=WAIT_S).stdout.split()
        return found[-1] if found else None
    return wait_until("the window", find)


def geometry(window):
    fields = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def grab(build, out, area):
    subprocess.run([os.path.join(build, "tests", "corvexa_grabscreen"), out, *map(str, area)],
                   check=True, env=ENV, timeout=WAIT_S)
    print(f"wrote {out}")


def settle():
    # A repaint (a tab switch, a tool tip) reaches the X server within a frame
    # or two; the clock and the caret need no more.
    time.sleep(0.6)


def start(build, *arguments):
    program = os.path.join(build, "app", "corvexa")
    process = subprocess.Popen([program, *arguments], env=ENV)
    window = window_of(process)
    xdotool("windowfocus", "--sync", window)
    settle()
    return process, window


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=WAIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=WAIT_S)


def tabs(build, docs):
    process, window = start(build)
    try:
        area = geometry(window)
        # The focus starts on the tab strip: Right goes to the next tab.
        for name in ("client", "server", "options"):
            grab(build, os.path.join(docs, f"corvexa-{name}.png"), area)
            xdotool("key", "--clearmodifiers", "Right")
            settle()
    finally:
        stop(process)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def line_service(build, docs):
    port = free_port()
    service = subprocess.Popen(
        ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork", "EXEC:sed -u s/^/echo\\:/"])
    try:
        wait_until("the line service", lambda: answers(port))
        process, window = start(build, "--connect", f"127.0.0.1:{port}", "--line-end", "lf")
        try:
            x, y, width, height = geometry(window)
            # Into the input line, as a user clicks into it (its place in the
            # stored layout, below the transcript).
            settle()
            xdotool("mousemove", str(x + 200), str(y + 365), "click", "1")
            for line in ("HELO corvexa.test", "MAIL FROM:<me@example.org>", "DATA", "Grüße aus Corvexa"):
                xdotool("type", "--delay", "20", line)
                xdotool("key", "Return")
                settle()
            # Rest the pointer on the Client tab until its tool tip shows.
            xdotool("mousemove", str(x + 40), str(y + 40))
            time.sleep(1.5)
            grab(build, os.path.join(docs, "corvexa-line-service.png"), (x, y, width, height))
        finally:
            stop(process)
    finally:
        stop(service)


def details(build, docs):
    """A mail server's greeting, a typed line, bytes no text shows, a reset."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]

    def serve():
        peer, _ = server.accept()
        with peer:
            peer.sendall(b"220 mail.example ESMTP ready\r\n")
            peer.settimeout(WAIT_S)
            peer.recv(1024)  # the typed line
            peer.sendall(b"250-mail.example\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n")
            time.sleep(0.3)
            peer.sendall("Subject: grüße\tok\r\n".encode() + b"\x1b[1mbold\x1b[0m \xff\xfe\x00\x07\r\n")
            time.sleep(0.3)
            peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    process, window = start(build, "--connect", f"127.0.0.1:{port}", "--line-end", "crlf", "--details")
    try:
        x, y, width, height = geometry(window)
        settle()
        xdotool("mousemove", str(x + 200), str(y + 365), "click", "1")
        xdotool("type", "--delay", "20", "EHLO corvexa.test")
        xdotool("key", "Return")
        thread.join(WAIT_S)
        settle()
        grab(build, os.path.join(docs, "corvexa-details.png"), (x, y, width, height))
    finally:
        stop(process)
        server.close()


def main():
    build, docs = sys.argv[1], sys.argv[2]
    tabs(build, docs)
    line_service(build, docs)
    details(build, docs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
