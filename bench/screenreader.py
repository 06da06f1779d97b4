#!/usr/bin/python3
"""A screen reader's ear, for the benchmark: says on the accessibility bus
that a screen reader runs, registers for object:text-changed events as a
screen reader does, and reads what each event carries. Once a second it
prints "events=<n> chars=<text carried>"; SIGTERM ends it.

Debian's python is named explicitly: it is the one that has python3-pyatspi.
"""

import signal
import subprocess
import sys

import pyatspi  # Debian's python3-pyatspi
from gi.repository import GLib

counts = {"events": 0, "chars": 0}


def on_text_changed(event):
    counts["events"] += 1
    text = event.any_data
    if isinstance(text, str):
        counts["chars"] += len(text)


def report():
    print(f"events={counts['events']} chars={counts['chars']}", flush=True)
    return True


def stop():
    report()
    pyatspi.Registry.stop()
    return False


def main():
    # What Orca does at start: toolkits turn their accessibility on for it.
    subprocess.run(
        [
            "dbus-send",
            "--session",
            "--print-reply",
            "--dest=org.a11y.Bus",
            "/org/a11y/bus",
            "org.freedesktop.DBus.Properties.Set",
            "string:org.a11y.Status",
            "string:ScreenReaderEnabled",
            "variant:boolean:true",
        ],
        check=True,
        stdout=subprocess.DEVNULL,
        timeout=30,
    )
    pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
    GLib.timeout_add(1000, report)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, stop)
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
