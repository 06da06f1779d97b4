#!/usr/bin/env python3
"""Runs one command against an X server of its own.

Usage: xvfb_run.py [--timeout S] -- COMMAND [ARG...]

Starts Xvfb on a display number that Xvfb picks itself (-displayfd), so runs
in parallel never collide; runs COMMAND with DISPLAY set to it and Qt on its
xcb platform; ends Xvfb afterwards, however COMMAND ended. Every wait is
bounded. The exit status is COMMAND's (124 when it ran out of time).
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import time

START_S = 20


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + START_S
    try:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_fd], [], [], remaining)[0]:
                raise RuntimeError("Xvfb did not report its display number")
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended before reporting its display number")
            number += chunk
    except BaseException:
        stop(xvfb)
        raise
    finally:
        os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timeout", type=float, default=200, help="seconds COMMAND may run")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    # Ended from outside (a test runner's own time limit): still clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        child = subprocess.Popen(command, env=env)
        try:
            return child.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print(f"xvfb_run: {command[0]} ran longer than {args.timeout:g} s", file=sys.stderr)
            return 124
        finally:
            stop(child)
    finally:
        stop(xvfb)


if __name__ == "__main__":
    sys.exit(main())
