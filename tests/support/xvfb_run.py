#!/usr/bin/env python3
"""Runs one command against an X server of its own.

Usage: xvfb_run.py [--timeout S] [--dpi N] -- COMMAND [ARG...]

Starts Xvfb on a display number that Xvfb picks itself (-displayfd), so runs
in parallel never collide; runs COMMAND with DISPLAY set to it and Qt on its
xcb platform; ends Xvfb afterwards, however COMMAND ended. Every wait is
bounded. The exit status is COMMAND's (124 when it ran out of time).

With --dpi, the server's screen has that resolution and its resources say
"Xft.dpi: N", as a desktop set to a larger font size says it; toolkits (Qt's
xcb platform among them) take their logical DPI from that resource.
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import time

START_S = 20


def start_xvfb(dpi):
    read_fd, write_fd = os.pipe()
    resolution = ["-dpi", str(dpi)] if dpi else []
    # -r: no key repeat, so a key whose release comes late on a loaded
    # machine is not typed twice.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", *resolution, "-r",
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


def set_dpi_resource(display, dpi):
    # The server's resource database is the root window's RESOURCE_MANAGER
    # property, which xrdb would write; -noreset keeps it once xprop is gone.
    subprocess.run(
        ["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
         f"Xft.dpi:\t{dpi}\n"],
        env=dict(os.environ, DISPLAY=display), check=True, timeout=START_S)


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
    parser.add_argument("--dpi", type=int, default=0, help="the screen's logical DPI")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    # Ended from outside (a test runner's own time limit): still clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    xvfb, display = start_xvfb(args.dpi)
    try:
        if args.dpi:
            set_dpi_resource(display, args.dpi)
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
