#!/usr/bin/python3
"""Listens to text changes over AT-SPI the way a screen reader does.

    textlistener.py STATS.json

Registers for object:text-changed on the accessibility bus, prints
"listening" once registered, and from then on rewrites STATS.json twice a
second with what it heard: how many events of each kind, the largest text an
event carried, how many characters all of them carried, where the last
inserted text ended and how it ended, and the time it arrived. Runs until it
is ended.
"""

import json
import os
import sys
import time

sys.dont_write_bytecode = True

import pyatspi  # noqa: E402 - Debian's python3-pyatspi
from gi.repository import GLib  # noqa: E402

TAIL_CHARS = 200


def main():
    path = sys.argv[1]
    stats = {
        "events": {},
        "largest": 0,
        "characters": 0,
        "mismatched": 0,
        "last_insert_tail": "",
        "last_insert_end": -1,
        "last_insert_at": 0.0,
        "deletes_not_at_start": 0,
        "last_event_at": 0.0,
    }

    def heard(event):
        kind = event.type.split(":")[2] if event.type.count(":") >= 2 else event.type
        text = event.any_data if isinstance(event.any_data, str) else ""
        stats["events"][kind] = stats["events"].get(kind, 0) + 1
        stats["largest"] = max(stats["largest"], len(text))
        stats["characters"] += len(text)
        # The length told must be the length of the text carried.
        if event.detail2 != len(text):
            stats["mismatched"] += 1
        now = time.monotonic()
        stats["last_event_at"] = now
        if kind == "insert":
            stats["last_insert_tail"] = text[-TAIL_CHARS:]
            stats["last_insert_end"] = event.detail1 + event.detail2
            stats["last_insert_at"] = now
        elif event.detail1 != 0:
            stats["deletes_not_at_start"] += 1

    def write():
        scratch = path + ".new"
        with open(scratch, "w", encoding="utf-8") as f:
            json.dump(stats, f)
        os.replace(scratch, path)
        return True

    pyatspi.Registry.registerEventListener(heard, "object:text-changed")
    write()
    GLib.timeout_add(500, write)
    print("listening", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
