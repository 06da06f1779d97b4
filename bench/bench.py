#!/usr/bin/python3
"""Measures the real Corvexa window and prints one table (bench/run.sh runs it).

Everything runs in an X server of its own (Xvfb, with openbox as the window
manager) and a D-Bus session of its own, on the xcb platform plugin:

- floods of 76-byte lines, of 64 KiB lines without a blank and of random
  bytes from a real peer process (bench/flood_peer) into the window
  (bench/bench_window: the program's window with a control channel, in a
  process of its own, so that its peak memory is the window's alone), timed
  from the peer's first byte to the paint that shows the last one, with a
  10 ms timer in the window; the transcript's text is compared with what was
  sent (bench/flood_check) for every kind;
- the same floods into `nc -l > /dev/null`, the anchor, in turn with the
  window's: each round floods nc and then the window, and the figure is the
  median of the rounds' own ratios, so the machine's drifts land on both
  sides; a flood is a fixed number of bytes, large enough that its start and
  its end are a few per cent of its time; the lines also into nc in xterm;
- the three floods again, of the same sizes, with the role's details view
  shown in place of its transcript, against nc in the same way;
- pastes into the input line with Ctrl+V from the X server: one at the
  paste bound (1 Mi characters of CR LF lines) and a key after it, to their
  paints, and one of 17 Mi characters, to the message that refuses it,
  against a key typed into the empty line, with the 10 ms timer's worst
  lateness meanwhile;
- the lines flood with a screen reader listening (bench/screenreader.py on
  the accessibility bus): the window's peak memory, the bus daemon's growth;
- idle wake-ups and CPU of the program (app/corvexa) and of a Qt window
  showing one label; the CPU a 1 byte/ms trickle costs, against xterm;
- start-up of app/corvexa as a user starts it, to its first complete paint
  as the X server saw it (bench/paint_probe: X Damage and the window's
  pixels, nothing of the program's), against a plain Qt program showing one
  label (bench/label_window, linking nothing of ours) at its own size and at
  Corvexa's, the three started in turn round by round, the ratio taken
  within each round;
- the cost of one transcript write at the transcripts' widths.

Every process started here is ended here, by its id.
"""

import argparse
import json
import os
import queue
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PYTHON = "/usr/bin/python3"
ROOT_PID = os.getpid()
OUT = None  # Debian's, with python3-pyatspi
HERE = os.path.dirname(os.path.abspath(__file__))
KIND_NAMES = {
    "lines": "76-byte lines",
    "long": "64 KiB lines, no blank",
    "random": "random bytes",
}


def env_number(name, default, minimum=0):
    value = os.environ.get(name)
    number = type(default)(value) if value else default
    if number < minimum:
        sys.exit(f"bench: {name} must be at least {minimum} (got {value})")
    return number


# QUICK=1: fewer rounds, smaller floods and shorter waits, for a look in a
# few minutes; its figures are rougher.
QUICK = os.environ.get("QUICK", "") not in ("", "0")
GiB = 1 << 30
# Bytes a flood sends: into nc and into the window a flood lasts two seconds
# or more (lines reach about 4 GB/s), so its start and its end (a connection,
# the last frame, some 10 to 30 ms) are under 2% of it, and the window's
# timer ticks at least 200 times.
FLOOD_BYTES = {
    "lines": env_number("LINES_BYTES", 2 * GiB if QUICK else 8 * GiB),
    "long": env_number("LONG_BYTES", 2 * GiB if QUICK else 8 * GiB),
    "random": env_number("RANDOM_BYTES", GiB if QUICK else 4 * GiB),
}
DETAILS_KINDS = os.environ.get("DETAILS_KINDS", "lines long random").split()
ROUNDS = env_number("ROUNDS", 3 if QUICK else 5, minimum=1)
PASTE_BOUND = 1024 * 1024  # UndoBound::PasteLimit
HUGE_PASTE = 17 * 1024 * 1024
OFFSCREEN_RUNS = env_number("OFFSCREEN_RUNS", 0 if QUICK else 1)
A11Y_S = env_number("A11Y_SECONDS", 15.0 if QUICK else 60.0)
A11Y_RSS_CAP_MB = env_number("A11Y_RSS_CAP_MB", 4000.0)
XTERM_S = env_number("XTERM_SECONDS", 4.0 if QUICK else 8.0)
IDLE_S = env_number("IDLE_SECONDS", 15.0 if QUICK else 60.0)
# The trickle is measured after 2 s of settling and before its last 2 s.
TRICKLE_S = env_number("TRICKLE_SECONDS", 10.0 if QUICK else 20.0, minimum=5)
STARTS = env_number("STARTS", 6 if QUICK else 20, minimum=1)
ROLE = os.environ.get("ROLE", "server")
KINDS = os.environ.get("KINDS", "lines long random").split()


LOG = sys.stderr
REPORT = sys.stdout


def report(*parts):
    print(*parts, file=REPORT, flush=True)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", file=LOG, flush=True)


def load():
    return os.getloadavg()[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- processes ---------------------------------------------------------------


class Proc:
    """A started process whose output lines are read as they come."""

    started = []

    def __init__(self, name, args, env=None, stdin=True, stdout=True):
        self.name = name
        self.proc = subprocess.Popen(
            args,
            env=env,
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE if stdout else subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        Proc.started.append(self)
        self.lines = queue.Queue()
        if stdout:
            threading.Thread(target=self._read, daemon=True).start()

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, prefix, timeout):
        """The next output line starting with prefix (others are skipped)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"{self.name}: no {prefix!r} within {timeout:.0f} s") from None
            if line is None:
                raise RuntimeError(f"{self.name} exited ({self.proc.poll()}) before {prefix!r}")
            if line.startswith("message "):
                raise RuntimeError(f"{self.name} showed a message: {line[8:]}")
            if line.startswith(prefix):
                return line

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            try:
                if self.proc.stdin:
                    self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        if self in Proc.started:
            Proc.started.remove(self)

    @classmethod
    def stop_all(cls):
        for p in reversed(list(cls.started)):
            p.stop(timeout=3)


def fields(line):
    return dict(part.split("=", 1) for part in line.split() if "=" in part)


def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def per_thread(pid, read):
    """read(task folder) for each thread of the process, by thread id."""
    values = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            values[task] = read(f"/proc/{pid}/task/{task}")
        except (OSError, ValueError, IndexError):
            pass
    return values


def thread_cpu(task):
    with open(f"{task}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9  # time on a CPU, to the nanosecond


def thread_wakeups(task):
    """Voluntary context switches: each time the thread goes back to sleep
    after it woke counts one."""
    with open(f"{task}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def grown(before, after):
    """How much the threads' counts grew: threads that ended in between are
    left out (their last counts are gone), new threads count whole."""
    return sum(value - before.get(task, 0) for task, value in after.items())


def children_of(root):
    """Every process below root, as (pid, command line)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
                parents[int(entry)] = (ppid, cmd)
            except (OSError, ValueError, IndexError):
                pass
    found, frontier = [], [root]
    while frontier:
        pid = frontier.pop()
        for child, (ppid, cmd) in parents.items():
            if ppid == pid:
                found.append((child, cmd))
                frontier.append(child)
    return found


# --- the display and the session ---------------------------------------------------


class Display:
    def __init__(self, workdir):
        read_fd, write_fd = os.pipe()
        # -r: no key repeat, so a key whose release comes late is not typed twice.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-r", "-nolisten", "tcp"],
            pass_fds=(write_fd,),
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(workdir, "xvfb.log"), "wb"),
        )
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            if not select.select([read_fd], [], [], max(0, deadline - time.monotonic()))[0]:
                raise RuntimeError("Xvfb did not report its display")
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise RuntimeError("Xvfb exited")
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.name
        self.openbox = subprocess.Popen(
            ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
        )
        deadline = time.monotonic() + 30
        while b"window id" not in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True
        ).stdout:
            if time.monotonic() > deadline:
                raise RuntimeError("openbox did not start")
            time.sleep(0.1)
        log(f"Xvfb on {self.name}, openbox running")

    def stop(self):
        for p in (self.openbox, self.xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def qt_env(platform, time_locale="en_US.UTF-8"):
    """The clock shows the time format of LC_TIME: en_US's shows minutes, as
    most desktops' do; Qt's C locale shows seconds."""
    env = dict(os.environ, QT_QPA_PLATFORM=platform, LANG="C.UTF-8", LC_TIME=time_locale)
    for variable in ("LC_ALL", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
        env.pop(variable, None)
    return env


# --- floods --------------------------------------------------------------


def check(bins, kind, sent, tail=None):
    args = [os.path.join(bins, "flood_check"), kind, str(sent)] + ([str(tail)] if tail is not None else [])
    return fields(subprocess.run(args, capture_output=True, text=True, check=True, timeout=600).stdout)


def stop_window(win, peer):
    """Ends a peer, then the window: told to quit if it still runs, then stopped."""
    if peer:
        peer.stop()
    if win.proc.poll() is None:
        win.send("quit")
    win.stop()


def amount(size):
    """flood_peer's arguments for a flood of `size` bytes, or of ("seconds", s)."""
    return ["--seconds", str(size[1])] if isinstance(size, tuple) else [str(size)]


def flood_window(bins, kind, size, platform="xcb", role=ROLE, samples=None, during=None, details=False):
    """One flood into a fresh window; `during(window_pid)` runs while it floods;
    with `details` the role's details view is shown in place of its transcript."""
    args = [os.path.join(bins, "bench_window")] + (["--samples", samples] if samples else [])
    env = qt_env(platform)
    if details:
        env["CORVEXA_BENCH_DETAILS"] = "1"
    win = Proc("bench_window", args, env=env)
    peer = None
    try:
        win.expect("ready", 60)
        port = free_port()
        peer_args = [os.path.join(bins, "flood_peer"), None, str(port), kind] + amount(size) + ["--hold"]
        if role == "server":
            win.send(f"listen {port}")
            win.expect("listened", 30)
            win.send("measure")
            win.expect("measuring", 30)
            peer_args[1] = "connect"
            peer = Proc("flood_peer", peer_args)
        else:
            peer_args[1] = "listen"
            peer = Proc("flood_peer", peer_args)
            peer.expect("listening", 30)
            win.send("measure")
            win.expect("measuring", 30)
            win.send(f"connect {port}")
        extra = during(win.pid) if during else None
        sent = fields(peer.expect("start_ns=", 900))
        start_ns, sent_bytes = int(sent["start_ns"]), int(sent["bytes"])
        chars = int(check(bins, kind, sent_bytes)["chars"])
        win.send(f"expect {chars} {start_ns}")
        done = fields(win.expect("done ", 300))
        text = fields(win.expect("text ", 120))
        tail = int(text["tail_chars"])
        expected = check(bins, kind, sent_bytes, tail)
        intact = (
            text["framed"] == "1"
            and expected["tail_sha1"] == text["tail_sha1"]
            and (text["trimmed"] == "1" or tail == chars)
        )
        seconds_shown = (int(done["end_ns"]) - start_ns) / 1e9
        result = {
            "kind": kind,
            "platform": platform,
            "role": role,
            "bytes": sent_bytes,
            "chars": chars,
            "seconds": seconds_shown,
            "MBps": sent_bytes / seconds_shown / 1e6,
            "late_p50_ms": int(done["late_p50_us"]) / 1000,
            "late_p99_ms": int(done["late_p99_us"]) / 1000,
            "late_max_ms": int(done["late_max_us"]) / 1000,
            "ticks": int(done["ticks"]),
            "paints": int(done["paints"]),
            "peak_rss_MB": int(done["peak_rss_kib"]) * 1024 / 1e6,
            "cpu_s": int(done["cpu_ms"]) / 1000,
            "minor_faults": int(done["minor_faults"]),
            "intact": intact,
            "load": load(),
        }
        if extra is not None:
            result.update(extra())
        return result
    finally:
        stop_window(win, peer)


def nc_flood(bins, kind, size):
    """`nc -l > /dev/null` as the receiver: the loopback's own limit."""
    port = free_port()
    nc = Proc("nc", ["nc", "-l", "127.0.0.1", str(port)], stdin=False, stdout=False)
    try:
        peer = Proc("flood_peer", [os.path.join(bins, "flood_peer"), "connect", str(port), kind]
                    + amount(size) + ["--wait-eof"])
        r = fields(peer.expect("start_ns=", 600))
        peer.stop()
    finally:
        nc.stop()
    return int(r["bytes"]) / ((int(r["end_ns"]) - int(r["start_ns"])) / 1e9) / 1e6


def xterm_nc(port):
    return Proc("xterm", ["xterm", "-e", "nc", "-d", "-l", "127.0.0.1", str(port)],
                env=qt_env("xcb"), stdin=False, stdout=False)


def xterm_flood(bins, seconds):
    port = free_port()
    term = xterm_nc(port)
    try:
        peer = Proc("flood_peer", [os.path.join(bins, "flood_peer"), "connect", str(port), "lines",
                                   "--seconds", str(seconds), "--wait-eof"])
        r = fields(peer.expect("start_ns=", seconds + 300))
        peer.stop()
    finally:
        term.stop()
    return int(r["bytes"]) / ((int(r["end_ns"]) - int(r["start_ns"])) / 1e9) / 1e6


def a11y_bus_daemon():
    """The accessibility bus's daemon of this benchmark's own session (services
    that detach are re-parented to the benchmark's outer process)."""
    for pid, cmd in children_of(ROOT_PID):
        if "dbus-daemon" in cmd and "accessibility.conf" in cmd:
            return pid
    return None


def screenreader_flood(bins, seconds):
    """The lines flood with a screen reader listening. A window that grows
    past A11Y_RSS_CAP_MB is ended there, so the machine keeps its memory."""
    reader = Proc("screenreader", [PYTHON, os.path.join(HERE, "screenreader.py")], stdin=False)
    reader.expect("listening", 60)
    bus = a11y_bus_daemon()
    bus_before = status_kib(bus, "VmRSS") if bus else 0
    peaks = {"bus": bus_before, "window": 0}
    killed = {}
    stop_sampling = threading.Event()
    started = time.monotonic()

    def sample(window):
        while not stop_sampling.wait(0.5):
            if bus:
                peaks["bus"] = max(peaks["bus"], status_kib(bus, "VmRSS"))
            rss = status_kib(window, "VmRSS")
            peaks["window"] = max(peaks["window"], rss)
            if rss * 1024 / 1e6 > A11Y_RSS_CAP_MB and not killed:
                killed.update(after_s=time.monotonic() - started, rss_MB=rss * 1024 / 1e6)
                os.kill(window, signal.SIGKILL)

    def drain():
        # The listener may still be reading what was sent: wait until it has
        # had nothing new for 3 s (at most 180 s).
        flood_end = time.monotonic()
        last, last_change = None, time.monotonic()
        while time.monotonic() - last_change < 3 and time.monotonic() - flood_end < 180:
            try:
                line = reader.expect("events=", 2)
            except RuntimeError:
                continue
            if line != last:
                last, last_change = line, time.monotonic()
        counts = fields(last or "events=0 chars=0")
        if bus:
            peaks["bus"] = max(peaks["bus"], status_kib(bus, "VmHWM"))
        return {
            "bus_before_MB": bus_before * 1024 / 1e6,
            "bus_growth_MB": (peaks["bus"] - bus_before) * 1024 / 1e6,
            "events": int(counts["events"]),
            "event_chars": int(counts["chars"]),
            "drained_s": time.monotonic() - flood_end - 3,
        }

    def during(window):
        threading.Thread(target=sample, args=(window,), daemon=True).start()

        def after():
            stop_sampling.set()
            return drain()

        return after

    try:
        return flood_window(bins, "lines", ("seconds", seconds), samples=os.path.join(OUT, "screenreader-chars.csv"),
                            during=during)
    except RuntimeError:
        if not killed:
            raise
        stop_sampling.set()
        return {"killed": killed, "peak_rss_MB": peaks["window"] * 1024 / 1e6, "load": load()} | drain()
    finally:
        reader.proc.send_signal(signal.SIGTERM)
        reader.stop()


# --- pastes --------------------------------------------------------------------


def key_to_window(win, keys, prefixes):
    """Sends `keys` through the X server (xdotool, to the focused window) and
    returns the window's report and the milliseconds from the keys to it."""
    t0 = time.monotonic_ns()
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=30)
    line = win.expect(prefixes, 300)
    report = fields(line)
    return line.split()[0], report, (int(report["at_ns"]) - t0) / 1e6


def paste_window(bins):
    """One fresh window: a key into the empty server input line, a paste at
    the bound and a key after it, a paste far past the bound."""
    win = Proc("bench_window", [os.path.join(bins, "bench_window")], env=qt_env("xcb"))
    try:
        win.expect("ready", 60)
        result = {}
        win.send(f"clip {PASTE_BOUND}")
        win.expect("clipped", 60)
        time.sleep(0.5)  # the window manager gives the window the focus
        _, r, result["key_ms"] = key_to_window(win, "a", "shown")
        if r["length"] != "1":
            raise RuntimeError(f"a key made the line {r['length']} characters long")
        win.send(f"clip {PASTE_BOUND}")
        win.expect("clipped", 60)
        _, r, result["paste_ms"] = key_to_window(win, "ctrl+v", "shown")
        if r["length"] != str(PASTE_BOUND):
            raise RuntimeError(f"the paste made the line {r['length']} characters long")
        result["paste_late_ms"] = int(r["late_max_us"]) / 1000
        _, r, result["key_after_ms"] = key_to_window(win, "b", "shown")
        if r["length"] != str(PASTE_BOUND + 1):
            raise RuntimeError(f"the key after the paste made the line {r['length']} characters long")
        result["key_after_late_ms"] = int(r["late_max_us"]) / 1000
        win.send(f"clip {HUGE_PASTE}")
        win.expect("clipped", 120)
        kind, r, result["refused_ms"] = key_to_window(win, "ctrl+v", ("refused", "shown"))
        if kind != "refused":
            raise RuntimeError("a paste past the bound went into the line")
        result["refused_late_ms"] = int(r["late_max_us"]) / 1000
        result["load"] = load()
        return result
    finally:
        stop_window(win, None)


def paste_rounds(bins):
    runs = []
    for n in range(ROUNDS):
        log(f"pastes, round {n + 1} of {ROUNDS}")
        runs.append(attempt(paste_window, bins))
    return runs


# --- idle, trickle, start-up ---------------------------------------------------


def wait_mapped(pid):
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                   capture_output=True, timeout=60, check=True)


def idle(program_args, seconds, time_locale="en_US.UTF-8"):
    p = Proc("idle", program_args, env=qt_env("xcb", time_locale), stdin=False, stdout=False)
    try:
        wait_mapped(p.pid)
        time.sleep(10)  # past what start-up leaves to do
        w0, c0, t0 = per_thread(p.pid, thread_wakeups), per_thread(p.pid, thread_cpu), time.monotonic()
        time.sleep(seconds)
        w1, c1, t1 = per_thread(p.pid, thread_wakeups), per_thread(p.pid, thread_cpu), time.monotonic()
        return {"wakeups_per_s": grown(w0, w1) / (t1 - t0), "cpu_ms_per_min": grown(c0, c1) * 1000 * 60 / (t1 - t0),
                "threads": len(w1), "load": load()}
    finally:
        p.proc.terminate()
        p.stop()


def trickle_cpu(pids_of, seconds):
    """CPU share of the processes pids_of() names, over the middle of a trickle."""
    time.sleep(2)
    pids = pids_of()
    c0, t0 = [per_thread(p, thread_cpu) for p in pids], time.monotonic()
    time.sleep(seconds - 4)
    c1, t1 = [per_thread(p, thread_cpu) for p in pids], time.monotonic()
    return sum(grown(a, b) for a, b in zip(c0, c1)) / (t1 - t0) * 100


def trickle_window(bins, seconds):
    win = Proc("bench_window", [os.path.join(bins, "bench_window")], env=qt_env("xcb"))
    peer = None
    try:
        win.expect("ready", 60)
        port = free_port()
        win.send(f"listen {port}")
        win.expect("listened", 30)
        peer = Proc("flood_peer", [os.path.join(bins, "flood_peer"), "connect", str(port), "lines",
                                   "--seconds", str(seconds), "--trickle-us", "1000", "--hold"])
        share = trickle_cpu(lambda: [win.pid], seconds)
        peer.expect("start_ns=", 60)
        return {"cpu_percent": share, "load": load()}
    finally:
        stop_window(win, peer)


def trickle_xterm(bins, seconds):
    port = free_port()
    term = xterm_nc(port)
    try:
        peer = Proc("flood_peer", [os.path.join(bins, "flood_peer"), "connect", str(port), "lines",
                                   "--seconds", str(seconds), "--trickle-us", "1000", "--wait-eof"])
        share = trickle_cpu(lambda: [term.pid] + [pid for pid, _ in children_of(term.pid)], seconds)
        peer.expect("start_ns=", 60)
        peer.stop()
        return {"cpu_percent": share, "load": load()}
    finally:
        term.stop()


def probe_start(bins, program):
    """One start of `program` (a list of arguments), timed by bench/paint_probe."""
    p = Proc("paint_probe", [os.path.join(bins, "paint_probe"), "--settle-ms", "1000", "--"] + program,
             env=qt_env("xcb"), stdin=False)
    try:
        return fields(p.expect("painted_ms=", 90))
    finally:
        p.stop(timeout=30)


def spread(values):
    """The median of values, with their least and greatest."""
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def startup(bins, corvexa, rounds):
    label = os.path.join(bins, "label_window")
    # A first start warms the caches and tells the size of Corvexa's window.
    first = probe_start(bins, [corvexa])
    size = f"{first['width']}x{first['height']}"
    programs = {"corvexa": [corvexa], "label": [label], "label-sized": [label, "--size", size]}
    times = {k: [] for k in programs}
    cpu = {k: [] for k in programs}
    for _ in range(rounds):
        # The three in turn: a round's ratios cancel the machine's slower drifts.
        for kind, program in programs.items():
            r = probe_start(bins, program)
            times[kind].append(float(r["painted_ms"]))
            cpu[kind].append(float(r["cpu_ms"]))
    ratio = {k: spread([c / b for c, b in zip(times["corvexa"], times[k])]) for k in ("label", "label-sized")}
    cpu_ratio = spread([c / b for c, b in zip(cpu["corvexa"], cpu["label"])])
    return {k: {"ms": spread(v), "cpu_ms": spread(cpu[k]), "runs_ms": v} for k, v in times.items()} | {
        "ratio": ratio, "cpu_ratio": cpu_ratio, "size": size, "load": load()}


def write_cost(bins):
    quick = ["--quick"] if QUICK or os.environ.get("WRITE_COST_QUICK") else []
    r = subprocess.run([os.path.join(bins, "transcript_bench")] + quick, capture_output=True, text=True,
                       env=qt_env("xcb"), timeout=1800)
    return r.stdout.strip()


# --- the report ---------------------------------------------------------------


def bytes_csv(samples, run, out):
    """A window's samples with the characters turned into bytes sent, for the plot."""
    scale = run["bytes"] / run["chars"]
    with open(samples) as f, open(out, "w") as o:
        o.write(f.readline())
        for line in f:
            ms, chars, late = line.strip().split(",")
            o.write(f"{ms},{round(int(chars) * scale)},{late}\n")


def attempt(measure, *args, **kwargs):
    """A flood that fails (the window lost data, stalled or died) is noted
    as failed, and the other measurements go on."""
    try:
        return measure(*args, **kwargs)
    except RuntimeError as error:
        log(f"  failed: {error}")
        Proc.stop_all()
        return {"failed": str(error)}


def median_run(runs):
    """The run of median throughput among those that did not fail."""
    ordered = sorted((r for r in runs if "failed" not in r), key=lambda r: r["MBps"])
    return ordered[len(ordered) // 2] if ordered else None


def flood_rounds(bins, kind, details=False):
    """ROUNDS rounds of nc and then the window, each round's ratio its own."""
    rounds = []
    size = FLOOD_BYTES[kind]
    shown = "details view" if details else "window"
    for n in range(ROUNDS):
        log(f"{kind}, round {n + 1} of {ROUNDS}: nc -l > /dev/null, then the {shown} (xcb)")
        anchor = nc_flood(bins, kind, size)
        samples = None if details else os.path.join(OUT, f"{kind}-{n}.csv")
        window = attempt(flood_window, bins, kind, size, samples=samples, details=details)
        rounds.append({"nc_MBps": anchor, "window": window})
        if "failed" not in window:
            rounds[-1]["ratio"] = window["MBps"] / anchor
            log(f"  nc {anchor:.0f} MB/s, window {window['MBps']:.0f} MB/s ({window['seconds']:.2f} s), "
                f"ratio {rounds[-1]['ratio']:.3f}, timer p99 {window['late_p99_ms']} ms, "
                f"{window['peak_rss_MB']:.0f} MB, intact {window['intact']}")
    return rounds


def median_round(rounds):
    """The round of median ratio among those whose window did not fail."""
    ordered = sorted((r for r in rounds if "ratio" in r), key=lambda r: r["ratio"])
    return ordered[len(ordered) // 2] if ordered else None


def machine():
    model, cores = "unknown CPU", os.cpu_count()
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt6core6"], capture_output=True,
                        text=True).stdout.split("+")[0]
    return f"{model}, {cores} cores, Qt {qt}"


def table(results):
    rows = []
    nc = results["nc"]

    def ms(x):
        return f"{x:.1f} ms"

    def row(what, corvexa, anchor, ratio, goal, met, timer="", ticks="", rss="", intact="", offscreen="", ld=""):
        rows.append([what, corvexa, anchor, ratio, goal, met, timer, ticks, rss, intact, offscreen, ld])

    goals = {"lines": 0.75, "long": 0.40, "random": 0.25}
    for kind in KINDS:
        rounds = results["floods"][kind]
        anchor = spread([r["nc_MBps"] for r in rounds])
        anchor_text = f"nc {anchor['median']:.0f} MB/s ({anchor['min']:.0f}–{anchor['max']:.0f})"
        what = f"{KIND_NAMES[kind]} flood, {FLOOD_BYTES[kind] / GiB:g} GiB"
        r = median_round(rounds)
        failed = sum("failed" in x["window"] for x in rounds)
        if not r:
            row(what, f"all {failed} rounds failed", anchor_text, "", f"≥ {goals[kind]:.2f}", "no", intact="NO")
            continue
        ratios = spread([x["ratio"] for x in rounds if "ratio" in x])
        windows = [x["window"] for x in rounds if "ratio" in x]
        w = r["window"]
        peak = max(x["peak_rss_MB"] for x in windows)
        off = results["offscreen"].get(kind)
        met = (ratios["median"] >= goals[kind] and w["late_p99_ms"] <= 10 and w["ticks"] >= 100 and peak <= 64
               and not failed)
        row(what, f"{statistics.median(x['MBps'] for x in windows):.0f} MB/s", anchor_text,
            f"{ratios['median']:.2f} ({ratios['min']:.2f}–{ratios['max']:.2f})",
            f"≥ {goals[kind]:.2f}; timer p99 ≤ 10 ms; RSS ≤ 64 MB", "yes" if met else "no",
            f"{ms(w['late_p99_ms'])} / {ms(w['late_max_ms'])}", str(w["ticks"]),
            f"{peak:.0f} MB",
            "yes" if not failed and all(x["intact"] for x in windows) else "NO",
            f"{median_run(off)['MBps']:.0f} MB/s" if off and median_run(off) else "", f"{w['load']:.1f}")
    for kind in DETAILS_KINDS:
        rounds = results.get("details", {}).get(kind)
        if not rounds:
            continue
        anchor = spread([r["nc_MBps"] for r in rounds])
        anchor_text = f"nc {anchor['median']:.0f} MB/s ({anchor['min']:.0f}–{anchor['max']:.0f})"
        what = f"{KIND_NAMES[kind]} flood, details view shown, {FLOOD_BYTES[kind] / GiB:g} GiB"
        goal = 0.30 if kind == "lines" else None
        goal_text = (f"≥ {goal:.2f}; " if goal else "") + "timer p99 ≤ 10 ms"
        r = median_round(rounds)
        failed = sum("failed" in x["window"] for x in rounds)
        if not r:
            row(what, f"all {failed} rounds failed", anchor_text, "", goal_text, "no", intact="NO")
            continue
        ratios = spread([x["ratio"] for x in rounds if "ratio" in x])
        windows = [x["window"] for x in rounds if "ratio" in x]
        w = r["window"]
        met = (not goal or ratios["median"] >= goal) and w["late_p99_ms"] <= 10 and not failed
        row(what, f"{statistics.median(x['MBps'] for x in windows):.0f} MB/s", anchor_text,
            f"{ratios['median']:.2f} ({ratios['min']:.2f}–{ratios['max']:.2f})", goal_text,
            "yes" if met else "no", f"{ms(w['late_p99_ms'])} / {ms(w['late_max_ms'])}", str(w["ticks"]),
            f"{max(x['peak_rss_MB'] for x in windows):.0f} MB",
            "yes" if not failed and all(x["intact"] for x in windows) else "NO", "", f"{w['load']:.1f}")
    pastes = [r for r in results.get("paste", []) if "failed" not in r]
    failed = len(results.get("paste", [])) - len(pastes)
    if pastes:
        key = spread([r["key_ms"] for r in pastes])
        key_text = f"a key into the empty line {key['median']:.1f} ms ({key['min']:.0f}–{key['max']:.0f})"

        def paste_row(what, measure, late):
            t = spread([r[measure] for r in pastes])
            worst = max(r[late] for r in pastes)
            row(f"{what}, {len(pastes)} rounds" + (f" ({failed} failed)" if failed else ""),
                f"{t['median']:.0f} ms ({t['min']:.0f}–{t['max']:.0f})", key_text, "", "", "",
                f"/ {ms(worst)}", intact="yes", ld=f"{pastes[-1]['load']:.1f}")

        paste_row(f"paste of {PASTE_BOUND:,} characters (the bound) into the input line, Ctrl+V to its paint",
                  "paste_ms", "paste_late_ms")
        paste_row("a key after it, to its paint", "key_after_ms", "key_after_late_ms")
        paste_row(f"paste of {HUGE_PASTE:,} characters, Ctrl+V to the message that refuses it", "refused_ms",
                  "refused_late_ms")
    elif failed:
        row("pastes into the input line", f"all {failed} rounds failed", "", "", "", "no", intact="NO")
    s = results.get("screenreader")
    if s and "failed" in s:
        row(f"76-byte lines, a screen reader listening, {A11Y_S:.0f} s", "failed", "", "",
            "≥ 0.20; RSS ≤ 300 MB; bus bounded", "no")
    elif s and "killed" in s:
        row(f"76-byte lines, a screen reader listening, {A11Y_S:.0f} s",
            f"ended at {s['killed']['rss_MB']:.0f} MB after {s['killed']['after_s']:.0f} s", "", "",
            "≥ 0.20; RSS ≤ 300 MB; bus bounded", "no", "", "",
            f"> {A11Y_RSS_CAP_MB:.0f} MB; bus daemon +{s['bus_growth_MB']:.0f} MB", "", "", f"{s['load']:.1f}")
    elif s:
        share = s["MBps"] / nc["lines"]
        ok = share >= 0.20 and s["peak_rss_MB"] <= 300 and s["late_p99_ms"] <= 10
        row(f"76-byte lines, a screen reader listening, {A11Y_S:.0f} s", f"{s['MBps']:.0f} MB/s",
            f"nc {nc['lines']:.0f} MB/s", f"{share:.2f}", "≥ 0.20; RSS ≤ 300 MB; bus bounded",
            "yes" if ok else "no", f"{ms(s['late_p99_ms'])} / {ms(s['late_max_ms'])}", str(s["ticks"]),
            f"{s['peak_rss_MB']:.0f} MB; bus daemon +{s['bus_growth_MB']:.0f} MB", "yes" if s["intact"] else "NO",
            "", f"{s['load']:.1f}")
    row("nc in xterm, 76-byte lines", "", f"{results['xterm']:.1f} MB/s", "", "", "")
    i, l = results["idle"]["corvexa"], results["idle"]["label"]
    row(f"idle wake-ups, {IDLE_S:.0f} s, clock in minutes", f"{i['wakeups_per_s']:.2f}/s",
        f"label window {l['wakeups_per_s']:.2f}/s", "", "≤ 1/s", "yes" if i["wakeups_per_s"] <= 1 else "no",
        ld=f"{i['load']:.1f}")
    cs = results["idle"]["corvexa_seconds"]
    row(f"idle wake-ups, {IDLE_S:.0f} s, clock in seconds (C locale)", f"{cs['wakeups_per_s']:.2f}/s", "", "",
        "one clock change a second", "", ld=f"{cs['load']:.1f}")
    row("idle CPU", f"{i['cpu_ms_per_min']:.0f} ms/min", f"label window {l['cpu_ms_per_min']:.0f} ms/min", "", "", "",
        ld=f"{l['load']:.1f}")
    t, x = results["trickle"]["corvexa"], results["trickle"]["xterm"]
    row("1 byte/ms trickle, CPU", f"{t['cpu_percent']:.1f}%", f"xterm + nc {x['cpu_percent']:.1f}%", "", "≤ 5%",
        "yes" if t["cpu_percent"] <= 5 else "no", ld=f"{t['load']:.1f}")
    st = results["startup"]

    def starts(k):
        return f"{st[k]['ms']['median']:.1f} ms ({st[k]['ms']['min']:.0f}–{st[k]['ms']['max']:.0f})"

    def ratio_text(x):
        return f"{x['median']:.2f} ({x['min']:.2f}–{x['max']:.2f})"

    ratio = st["ratio"]["label"]["median"]
    row(f"start-up of app/corvexa to its first complete paint on the X server, {STARTS} rounds",
        starts("corvexa"), f"label program {starts('label')}", ratio_text(st["ratio"]["label"]), "≤ 1.20",
        "yes" if ratio <= 1.2 else "no", ld=f"{st['load']:.1f}")
    row(f"the same, against the label program at Corvexa's size ({st['size']})", "",
        f"label program {starts('label-sized')}", ratio_text(st["ratio"]["label-sized"]), "", "",
        ld=f"{st['load']:.1f}")
    row("CPU time to the first complete paint", f"{st['corvexa']['cpu_ms']['median']:.1f} ms",
        f"label program {st['label']['cpu_ms']['median']:.1f} ms", ratio_text(st["cpu_ratio"]), "", "",
        ld=f"{st['load']:.1f}")

    head = ["measure", "Corvexa", "anchor", "ratio", "goal", "met", "timer p99 / max", "ticks", "peak RSS",
            "intact", "offscreen", "load"]
    lines = ["| " + " | ".join(head) + " |", "|---|---:|---:|---:|---|---|---:|---:|---:|---|---:|---:|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def run(args):
    bins = args.bins
    os.makedirs(OUT, exist_ok=True)
    results = {"machine": machine(), "load_start": load(), "floods": {}, "offscreen": {}, "nc": {}}
    workdir = tempfile.mkdtemp(prefix="corvexa-bench-")
    display = Display(workdir)
    try:
        for kind in KINDS:
            rounds = flood_rounds(bins, kind)
            results["floods"][kind] = rounds
            results["nc"][kind] = statistics.median(r["nc_MBps"] for r in rounds)
            r = median_round(rounds)
            if r:
                median = rounds.index(r)
                bytes_csv(os.path.join(OUT, f"{kind}-{median}.csv"), r["window"], os.path.join(OUT, f"{kind}.csv"))
            if OFFSCREEN_RUNS:
                log(f"{kind} flood into the window (offscreen)")
                results["offscreen"][kind] = [attempt(flood_window, bins, kind, FLOOD_BYTES[kind],
                                                      platform="offscreen") for _ in range(OFFSCREEN_RUNS)]
        results["details"] = {kind: flood_rounds(bins, kind, details=True) for kind in DETAILS_KINDS}
        results["paste"] = paste_rounds(bins)
        log("nc in xterm, lines")
        results["xterm"] = xterm_flood(bins, XTERM_S)
        log("idle: Corvexa, a label window")
        results["idle"] = {"corvexa": idle([args.corvexa], IDLE_S),
                           "corvexa_seconds": idle([args.corvexa], IDLE_S, time_locale="C.UTF-8"),
                           "label": idle([os.path.join(bins, "label_window")], IDLE_S)}
        log("trickle: Corvexa, xterm")
        results["trickle"] = {"corvexa": trickle_window(bins, TRICKLE_S), "xterm": trickle_xterm(bins, TRICKLE_S)}
        log("start-up")
        results["startup"] = startup(bins, args.corvexa, STARTS)
        log("transcript write cost")
        results["write_cost"] = write_cost(bins)
        if A11Y_S > 0:
            log(f"lines flood with a screen reader listening, {A11Y_S:.0f} s")
            results["screenreader"] = attempt(screenreader_flood, bins, A11Y_S)
            if not {"killed", "failed"} & results["screenreader"].keys():
                bytes_csv(os.path.join(OUT, "screenreader-chars.csv"), results["screenreader"],
                          os.path.join(OUT, "screenreader.csv"))
    finally:
        Proc.stop_all()
        display.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    results["load_end"] = load()
    with open(os.path.join(OUT, "results.json"), "w") as f:
        json.dump(results, f, indent=1)

    shown = [k for k in KINDS if median_round(results["floods"][k])]
    plot_s = max([median_round(results["floods"][k])["window"]["seconds"] for k in shown] + [1.0])
    plots = [f"{KIND_NAMES[k]}={os.path.join(OUT, k + '.csv')}" for k in shown]
    if "MBps" in results.get("screenreader", {}):
        plots.append(f"lines, screen reader (first {plot_s:.0f} s)={os.path.join(OUT, 'screenreader.csv')}")
    subprocess.run([os.path.join(bins, "flood_plot"), os.path.join(OUT, "flood.png"), "--seconds",
                    f"{plot_s:.1f}"] + plots,
                   env=qt_env("offscreen"), check=False)

    report(f"Machine: {results['machine']}; Xvfb with openbox, xcb; load {results['load_start']:.1f} at the "
          f"start, {results['load_end']:.1f} at the end")
    sizes = ", ".join(f"{k} {FLOOD_BYTES[k] / GiB:g} GiB" for k in KINDS)
    report(f"Floods: {sizes}; {ROLE} role; {ROUNDS} rounds, each nc -l > /dev/null and then the window; "
           f"ratio: the median of the rounds' own ratios (least–greatest); Corvexa: the median rate; "
           f"peak RSS: the greatest of the rounds; the timer ticks every 10 ms"
           + ("; QUICK" if QUICK else ""))
    report()
    report(table(results))
    s = results.get("screenreader")
    if s and "failed" not in s:
        report()
        report(f"Screen reader: {s['events']} text-changed events carrying {s['event_chars']} characters; "
              f"the listener had read them all {max(0, s['drained_s']):.0f} s after the flood; bus daemon "
              f"{s['bus_before_MB']:.0f} MB before, +{s['bus_growth_MB']:.0f} MB at its peak")
    report()
    report(results["write_cost"])
    report()
    report(f"Plot: {os.path.join(OUT, 'flood.png')}; figures: {os.path.join(OUT, 'results.json')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bins", required=True, help="the folder of the bench binaries")
    parser.add_argument("--corvexa", required=True, help="the program")
    parser.add_argument("--out", required=True)
    parser.add_argument("--inside-session", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--log-fd", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--report-fd", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    global OUT, ROOT_PID, LOG, REPORT
    OUT = os.path.abspath(args.out)
    if args.inside_session:
        ROOT_PID = args.inside_session
        LOG = os.fdopen(args.log_fd, "w")
        REPORT = os.fdopen(args.report_fd, "w")
        try:
            run(args)
        finally:
            Proc.stop_all()
        return 0

    # A D-Bus session and runtime folder of its own, so nothing reaches the
    # desktop this runs on; orphaned services are re-parented here and ended.
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
        os.environ.pop(variable, None)
    runtime = tempfile.mkdtemp(prefix="corvexa-bench-runtime-")
    os.environ["XDG_RUNTIME_DIR"] = runtime
    import ctypes

    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    # The session's daemons write to its stdout and stderr: those go to a
    # file; the table and our log keep descriptors of their own.
    os.makedirs(OUT, exist_ok=True)
    log_fd, report_fd = os.dup(sys.stderr.fileno()), os.dup(sys.stdout.fileno())
    with open(os.path.join(OUT, "session.log"), "wb") as session_log:
        session = subprocess.Popen(
            ["dbus-run-session", "--", PYTHON, os.path.abspath(__file__), "--inside-session", str(os.getpid()),
             "--log-fd", str(log_fd), "--report-fd", str(report_fd), "--bins", args.bins, "--corvexa",
             args.corvexa, "--out", OUT],
            pass_fds=(log_fd, report_fd), stdout=session_log, stderr=session_log)
        status = session.wait()
    for pid, _ in children_of(os.getpid()):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    time.sleep(0.5)
    for pid, _ in children_of(os.getpid()):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break
    shutil.rmtree(runtime, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
