"""Drives the real Corvexa binary from outside, the way a user's tools do.

An X server (Xvfb) shows the window, xdotool types real X key events into it,
xclip reads the system clipboard, socat and nc are the network peers, and the
accessibility tree is read over AT-SPI with pyatspi. Every wait is bounded and
every process started here is tracked and ended when the scenario ends.
"""

import codecs
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

# Generous bounds: they only decide when a scenario gives up, never what it
# expects, so a slow or loaded machine does not turn them into failures.
WAIT_S = 30.0
POLL_S = 0.05
PROCESS_EXIT_S = 15.0
# How long a paused peer waits to be told to read.
SCENARIO_PAUSE_S = 180.0

WINDOW_TITLE = "Corvexa"


class E2EFailure(Exception):
    pass


class Fatal(E2EFailure):
    """A failure that waiting longer cannot mend, such as a process that died."""


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_until(what, probe, timeout=WAIT_S):
    """Polls probe() until it returns something truthy; bounded by timeout.

    A probe that raises counts as "not yet": an AT-SPI call into a busy
    program may time out and is simply asked again. Only Fatal ends the wait
    at once.
    """
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if value:
                return value
            last = value
        except Fatal:
            raise
        except Exception as error:  # noqa: BLE001 - retried until the bound
            last = f"{type(error).__name__}: {error}"
        if time.monotonic() >= deadline:
            raise E2EFailure(f"timed out after {timeout:.0f} s waiting for {what} (last: {last!r})")
        time.sleep(POLL_S)


def expect_equal(what, actual, expected):
    if actual != expected:
        raise E2EFailure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def free_port():
    """A loopback port nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


TCP_STATES = {"01": "ESTABLISHED", "0A": "LISTEN"}
# How often the tables are read at most before the last reading is taken.
TCP_TABLE_READINGS = 50


def tcp_sockets(pid):
    """The TCP sockets that the process holds, as (local port, remote port,
    state): the rows of the kernel's tables whose inode is one of the
    process's own descriptors, so that no other program's socket counts.

    The tables are no snapshot: they are read a page at a time by row
    position, so while other programs open and close connections a row can
    come twice or not at all. Rows are keyed by inode, and the tables read
    until two readings agree."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue  # closed meanwhile
        if target.startswith("socket:["):
            inodes.add(target[len("socket:[") : -1])
    last = None
    for _ in range(TCP_TABLE_READINGS):
        reading = _tcp_rows(inodes)
        if reading == last:
            break
        last = reading
    return sorted(last.values())


def _tcp_rows(inodes):
    rows = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as f:
                next(f)
                for row in f:
                    # "sl local_address rem_address st ... uid timeout inode ..."
                    fields = row.split()
                    if fields[9] in inodes:
                        local_port = int(fields[1].rsplit(":", 1)[1], 16)
                        remote_port = int(fields[2].rsplit(":", 1)[1], 16)
                        rows[fields[9]] = (local_port, remote_port, TCP_STATES.get(fields[3], fields[3]))
        except FileNotFoundError:
            continue
    return rows


# --- processes -------------------------------------------------------------


def become_subreaper():
    """Orphaned descendants (daemons that fork, services a bus starts) are
    re-parented to this process, so they can be found and ended here."""
    PR_SET_CHILD_SUBREAPER = 36
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def descendants(root_pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold blanks.
        rest = stat[stat.rfind(")") + 2 :].split()
        parents[int(entry)] = (int(rest[1]), rest[0], stat[stat.find("(") + 1 : stat.rfind(")")])
    found = []
    frontier = [root_pid]
    while frontier:
        pid = frontier.pop()
        for child, (ppid, state, name) in parents.items():
            if ppid == pid:
                found.append((child, name, state))
                frontier.append(child)
    return found


def reap_zombies():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def sweep_descendants():
    """Ends every process still below this one, by its id; returns their names."""
    left = [(pid, name) for pid, name, state in descendants(os.getpid()) if state != "Z"]
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        reap_zombies()
        if not [p for p, _, s in descendants(os.getpid()) if s != "Z"]:
            break
        time.sleep(POLL_S)
    for pid, _, state in descendants(os.getpid()):
        if state != "Z":
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 5
    while descendants(os.getpid()) and time.monotonic() < deadline:
        reap_zombies()
        time.sleep(POLL_S)
    return [name for _, name in left]


class Processes:
    """Every process a scenario starts, ended in reverse order at the end."""

    def __init__(self):
        self._started = []

    def start(self, name, args, **kwargs):
        log(f"start {name}: {' '.join(args)}")
        proc = subprocess.Popen(args, **kwargs)
        self._started.append((name, proc))
        return proc

    def stop_all(self):
        for name, proc in reversed(self._started):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(PROCESS_EXIT_S)
                except subprocess.TimeoutExpired:
                    log(f"{name} ignored SIGTERM; killing it")
                    proc.kill()
                    proc.wait(PROCESS_EXIT_S)
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self._started.clear()


def run_tool(args, timeout=WAIT_S, check=True, env=None, input_bytes=None):
    result = subprocess.run(args, capture_output=True, timeout=timeout, env=env, input=input_bytes)
    if check and result.returncode != 0:
        raise E2EFailure(
            f"{' '.join(args)} exited {result.returncode}: {result.stderr.decode(errors='replace').strip()}"
        )
    return result


# --- the display ---------------------------------------------------------


class Display:
    """An Xvfb server on a display number it picks itself, with no window manager."""

    def __init__(self, processes, workdir):
        read_fd, write_fd = os.pipe()
        # -r: no key repeat. On a loaded machine xdotool may be held up between
        # a key's press and its release past the repeat delay, and the key
        # would be typed again (a Tab twice moves the focus past its mark).
        self.proc = processes.start(
            "Xvfb",
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-r", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_fd,),
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(workdir, "xvfb.log"), "wb"),
        )
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + WAIT_S
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_fd], [], [], remaining)[0]:
                raise E2EFailure("Xvfb did not report its display number")
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise E2EFailure("Xvfb exited before reporting its display number")
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.name
        log(f"Xvfb on display {self.name}")


def xdotool(*args, timeout=WAIT_S):
    return run_tool(["xdotool", *args], timeout=timeout).stdout.decode().split()


def key(*keys):
    """Real X key events (XTEST) to whatever window has the keyboard focus."""
    xdotool("key", "--delay", "30", *keys)


def type_text(text):
    xdotool("type", "--delay", "30", text)


def clipboard():
    """The CLIPBOARD selection as the bytes its owner hands out (UTF-8 text)."""
    result = run_tool(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], check=False)
    if result.returncode != 0:
        return None
    return result.stdout


# --- the program ---------------------------------------------------------


def program_environment():
    """The environment Corvexa runs in here: the display's X server, the
    accessibility bus on, a UTF-8 locale."""
    env = dict(os.environ)
    env.update(
        QT_QPA_PLATFORM="xcb",
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
        LANG="C.UTF-8",
        LC_ALL="C.UTF-8",
    )
    return env



class Corvexa:
    """One running Corvexa process on the display, with its command line."""

    def __init__(self, processes, binary, workdir, label, args=(), signals=(), extra_env=None):
        """signals: env(1) options that set the signal actions the program
        starts with (a shell that starts it in the background ignores SIGINT);
        extra_env: variables set for this program alone."""
        self.label = label
        env = program_environment()
        env.update(extra_env or {})
        self.stderr_path = os.path.join(workdir, f"{label}.stderr")
        self.proc = processes.start(
            label,
            ["env", *signals, binary, *args] if signals else [binary, *args],
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(self.stderr_path, "wb"),
        )
        self.window = None

    @property
    def pid(self):
        return self.proc.pid

    def wait_for_window(self):
        def find():
            if self.proc.poll() is not None:
                raise Fatal(f"{self.label} exited with {self.proc.returncode} before its window showed")
            result = run_tool(
                # All of: shown, this process's, and captioned so.
                ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.pid)]
                + ["--name", f"^{WINDOW_TITLE}$"],
                check=False,
            )
            ids = result.stdout.decode().split()
            return ids[0] if ids else None

        self.window = wait_until(f"the {WINDOW_TITLE} window of {self.label}", find)
        log(f"{self.label}: window {self.window}")
        return self.window

    def focus(self):
        # No window manager runs, so nothing hands out the focus: set it on the
        # window directly (windowactivate needs a window manager).
        xdotool("windowfocus", "--sync", self.window)

    def wait_for_exit(self, timeout=PROCESS_EXIT_S):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired as error:
            raise E2EFailure(f"{self.label} did not exit within {timeout:.0f} s") from error

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def signal_actions(self):
        """The signals the process ignores and those it catches, as numbers,
        from its own status in /proc."""

        def numbers(mask):
            bits = int(mask, 16)
            return {n for n in range(1, 65) if bits & (1 << (n - 1))}

        actions = {}
        with open(f"/proc/{self.pid}/status", encoding="ascii") as f:
            for row in f:
                field, _, value = row.partition(":")
                if field in ("SigIgn", "SigCgt"):
                    actions[field] = numbers(value.strip())
        return actions["SigIgn"], actions["SigCgt"]


# --- peers -----------------------------------------------------------------


# socat's notices on standard error: when it listens, what it accepted.
SOCAT_REPORTS = ("-d", "-d")


class Peer:
    """A real network program as the chat peer: what it writes to its stdout is
    what it received; for socat, its stdin is what it sends."""

    def __init__(self, processes, name, args, greeting=b"", sends=True):
        self.name = name
        self.proc = processes.start(
            name,
            args,
            stdin=subprocess.PIPE if sends else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self._received = bytearray()
        self._lock = threading.Lock()
        self._eof = threading.Event()
        self._reports = []
        self._listening = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._report_reader = threading.Thread(target=self._read_reports, daemon=True)
        self._report_reader.start()
        if greeting:
            self.send(greeting)  # waits in the pipe until the connection is up

    @classmethod
    def listen(cls, processes, port, greeting=b""):
        """socat serving one connection on 127.0.0.1:port."""
        address = f"TCP4-LISTEN:{port},bind=127.0.0.1,reuseaddr"
        peer = cls(processes, f"socat-listen:{port}", ["socat", *SOCAT_REPORTS, "-b65536", "-", address], greeting)
        # socat's own report, not a probe: a probe would use up its one connection.
        wait_until(f"socat to listen on port {port}", lambda: peer._listening.is_set() or peer._died())
        return peer

    @classmethod
    def connect(cls, processes, port):
        """socat connecting to 127.0.0.1:port."""
        return cls(
            processes, f"socat-connect:{port}", ["socat", *SOCAT_REPORTS, "-b65536", "-", f"TCP4:127.0.0.1:{port}"]
        )

    @classmethod
    def line_service(cls, processes, port):
        """A line-based service on 127.0.0.1:port, one connection after
        another: sed answers each line, once its LF has come, with "echo:"
        and the line (socat needs the colon escaped)."""
        address = f"TCP4-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork"
        peer = cls(
            processes, f"line-service:{port}", ["socat", *SOCAT_REPORTS, address, "EXEC:sed -u s/^/echo\\:/"], sends=False
        )
        wait_until(f"the line service to listen on port {port}", lambda: peer._listening.is_set() or peer._died())
        return peer

    @classmethod
    def nc_receiver(cls, processes, port):
        """nc connecting to 127.0.0.1:port that only listens (-d: it reads no
        stdin, so it exits when the connection ends)."""
        return cls(processes, f"nc:{port}", ["nc", "-d", "127.0.0.1", str(port)], sends=False)

    def _died(self):
        if self.proc.poll() is not None:
            self._report_reader.join(PROCESS_EXIT_S)
            raise Fatal(f"{self.name} exited with {self.proc.returncode}: {''.join(self._reports)}")
        return False

    def _read_reports(self):
        """What the program says on its standard error; socat's notices (-d -d)
        say when it listens."""
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace")
            with self._lock:
                self._reports.append(line)
            if " N listening on " in line:
                self._listening.set()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                self._eof.set()
                return
            with self._lock:
                self._received += chunk

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def received(self):
        with self._lock:
            return bytes(self._received)

    def wait_for_received(self, expected):
        """Waits until the peer has received at least as many bytes as
        expected; they must then be exactly those."""
        wait_until(f"{self.name} to receive {expected!r}", lambda: len(self.received()) >= len(expected))
        expect_equal(f"bytes {self.name} received", self.received(), expected)

    def wait_for_eof(self):
        """The connection's end as the peer sees it: the program closes its
        stdout and exits by itself."""
        if not self._eof.wait(WAIT_S):
            raise E2EFailure(f"{self.name} saw no end of the connection")
        try:
            return self.proc.wait(PROCESS_EXIT_S)
        except subprocess.TimeoutExpired as error:
            raise E2EFailure(f"{self.name} did not exit after the connection ended") from error


class PausedPeer:
    """A peer with a small receive buffer that reads nothing until resume(),
    then reads as fast as the kernel delivers until the other side's FIN or
    reset, on a thread of its own; so bytes sent to it meanwhile wait in the
    sender."""

    def __init__(self, name, listener=None, connection=None):
        self.name = name
        self._listener = listener
        self._connection = connection
        self._connected = threading.Event()
        self._resume = threading.Event()
        self._done = threading.Event()
        self._received = bytearray()
        self.fin = False
        if connection is not None:
            self._connected.set()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    @classmethod
    def listen(cls, receive_buffer):
        """Listening on 127.0.0.1 for one connection, on the port it reports."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # The accepted socket inherits the listener's receive buffer.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        peer = cls(f"paused-listener:{listener.getsockname()[1]}", listener=listener)
        peer.port = listener.getsockname()[1]
        return peer

    @classmethod
    def connect(cls, port, receive_buffer):
        """Connected to 127.0.0.1:port (a listener's backlog completes it)."""
        connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        connection.settimeout(WAIT_S)
        connection.connect(("127.0.0.1", port))
        peer = cls(f"paused-client:{connection.getsockname()[1]}", connection=connection)
        peer.port = port
        return peer

    def _run(self):
        try:
            if self._connection is None:
                self._listener.settimeout(WAIT_S)
                self._connection, _ = self._listener.accept()
                self._connected.set()
            if self._resume.wait(SCENARIO_PAUSE_S):
                self._connection.settimeout(WAIT_S)
                while True:
                    chunk = self._connection.recv(65536)
                    if not chunk:
                        self.fin = True
                        break
                    self._received += chunk
        except OSError as error:  # a reset, or a bound ran out: reported by what arrived
            log(f"{self.name}: {error}")
        finally:
            self._done.set()

    def wait_for_connection(self):
        wait_until(f"{self.name} to be connected", self._connected.is_set)

    def resume(self):
        self._resume.set()

    def wait_for_end(self):
        """What arrived, once the connection has ended."""
        if not self._done.wait(WAIT_S * 2):
            raise E2EFailure(f"{self.name} saw no end of the connection")
        return bytes(self._received)


# --- the accessibility tree --------------------------------------------------


class A11y:
    """The accessibility tree over AT-SPI, as a screen reader reads it."""

    def __init__(self):
        # Start the accessibility bus before any program asks for it; Qt
        # connects as soon as the bus's name appears on the session bus.
        run_tool(
            [
                "dbus-send",
                "--session",
                "--print-reply",
                "--dest=org.a11y.Bus",
                "/org/a11y/bus",
                "org.a11y.Bus.GetAddress",
            ]
        )
        import pyatspi  # Debian's python3-pyatspi

        self.pyatspi = pyatspi
        self.desktop = pyatspi.Registry.getDesktop(0)

    def application(self, app):
        def find():
            for i in range(self.desktop.childCount):
                candidate = self.desktop.getChildAtIndex(i)
                if candidate is not None and candidate.get_process_id() == app.pid:
                    return candidate
            return None

        return wait_until(f"{app.label} in the accessibility tree", find)

    def fresh(self, root):
        # Names, states and children are cached by the client library; a
        # screen reader refreshes them from events, this reads them anew.
        root.clear_cache()
        return root

    def find(self, root, name, role=None, page=None):
        """The one object with this name (and role) below root, or below the
        named page of the tab control."""
        pyatspi = self.pyatspi
        self.fresh(root)
        if page is not None:
            root = self.page(root, page)

        def match(acc):
            return acc is not None and acc.name == name and (role is None or acc.getRole() == role)

        found = pyatspi.findAllDescendants(root, match)
        if len(found) != 1:
            raise E2EFailure(f"expected one accessible {name!r} (role {role}) but found {len(found)}")
        return found[0]

    def page(self, root, name):
        pyatspi = self.pyatspi
        roles = (pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL)
        pages = pyatspi.findAllDescendants(
            root, lambda acc: acc is not None and acc.name == name and acc.getRole() in roles
        )
        if len(pages) != 1:
            raise E2EFailure(f"expected one page {name!r} but found {len(pages)}")
        return pages[0]

    def focused(self, root):
        """The names of what has the keyboard focus, as a screen reader hears
        of it. Qt marks the current tab's button focused whenever the tab strip
        is, so page tabs are left out (the strip itself counts), and a text
        box's viewport is marked along with its box."""
        pyatspi = self.pyatspi
        self.fresh(root)
        found = pyatspi.findAllDescendants(
            root,
            lambda acc: acc is not None
            and acc.getRole() != pyatspi.ROLE_PAGE_TAB
            and acc.getState().contains(pyatspi.STATE_FOCUSED),
        )
        return [acc.name for acc in found if acc.parent not in found]

    def wait_for_focus(self, root, name, why):
        seen = []

        def probe():
            seen[:] = self.focused(root)
            return seen == [name]

        try:
            wait_until(why, probe)
        except E2EFailure as error:
            raise E2EFailure(f"{error}; the focus is on {seen!r}") from None

    def current_tab(self, root):
        """The tab shown: Qt names the tab strip after it and marks its button
        as the focused one."""
        pyatspi = self.pyatspi
        self.fresh(root)
        strip = self.by_role(root, pyatspi.ROLE_PAGE_TAB_LIST)[0]
        tabs = [strip.getChildAtIndex(i) for i in range(strip.childCount)]
        marked = [
            tab.name
            for tab in tabs
            if tab.getRole() == pyatspi.ROLE_PAGE_TAB and tab.getState().contains(pyatspi.STATE_FOCUSED)
        ]
        return marked[0] if marked == [strip.name] else None

    def tabs(self, root):
        pyatspi = self.pyatspi
        self.fresh(root)
        return [acc.name for acc in self.by_role(root, pyatspi.ROLE_PAGE_TAB)]

    def message_box(self, root):
        """The open message box, or None."""
        pyatspi = self.pyatspi
        self.fresh(root)
        return pyatspi.findDescendant(
            root, lambda acc: acc is not None and acc.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
        )

    def labels(self, root):
        return [acc.name for acc in self.by_role(root, self.pyatspi.ROLE_LABEL)]

    def by_role(self, root, role):
        return self.pyatspi.findAllDescendants(root, lambda acc: acc is not None and acc.getRole() == role)

    def related(self, acc, relation_type):
        """(role, name) of every object acc has this relation to."""
        return [
            (relation.getTarget(i).getRole(), relation.getTarget(i).name)
            for relation in acc.getRelationSet()
            if relation.getRelationType() == relation_type
            for i in range(relation.getNTargets())
        ]

    def text(self, acc):
        self.fresh(acc)
        t = acc.queryText()
        return t.getText(0, -1)

    def text_end(self, acc, length):
        self.fresh(acc)
        t = acc.queryText()
        count = t.characterCount
        return t.getText(max(0, count - length), count)

    def enabled(self, acc):
        self.fresh(acc)
        return acc.getState().contains(self.pyatspi.STATE_ENABLED)

    def has_state(self, acc, state):
        self.fresh(acc)
        return acc.getState().contains(state)

    def dump(self, root, out=sys.stdout, depth=0):
        """The tree as text, for a failing scenario's log."""
        pyatspi = self.pyatspi
        try:
            states = [pyatspi.stateToString(s) for s in root.getState().getStates()]
            out.write(f"{'  ' * depth}{root.getRoleName()} {root.name!r} desc={root.description!r} {states}\n")
            for i in range(root.childCount):
                self.dump(root.getChildAtIndex(i), out, depth + 1)
        except Exception as error:  # noqa: BLE001 - diagnostics only
            out.write(f"{'  ' * depth}<{error}>\n")


# --- a scenario's surroundings ---------------------------------------------


class Session:
    """The display, the accessibility bus and every process of one scenario."""

    def __init__(self, binary, workdir):
        self.binary = binary
        self.workdir = workdir
        self.processes = Processes()
        self.apps = []
        self.display = Display(self.processes, self.workdir)
        self.a11y = A11y()

    def start_corvexa(self, label="corvexa", args=(), signals=(), extra_env=None):
        app = Corvexa(self.processes, self.binary, self.workdir, label, args, signals, extra_env)
        self.apps.append(app)
        app.wait_for_window()
        app.root = self.a11y.application(app)
        return app

    def diagnose(self):
        for app in self.apps:
            if app.proc.poll() is None:
                log(f"accessibility tree of {app.label}:")
                try:
                    self.a11y.dump(self.a11y.fresh(app.root))
                except Exception as error:  # noqa: BLE001 - diagnostics only
                    log(f"  unreadable: {error}")
            log(f"stderr of {app.label}:\n{app.stderr()}")

    def close(self):
        self.processes.stop_all()


# --- a screen reader ---------------------------------------------------------


class Orca:
    """Orca on the scenario's own buses. It speaks through a speech-dispatcher
    of the scenario's own whose only output module is the dummy one, so
    nothing reaches a sound card; Orca logs every utterance as SPEECH OUTPUT
    in its debug log, and what it said is read back from there."""

    # The utterance, then its voice (or, for a key's echo, a blank first).
    SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:\{|voice=|$)", re.MULTILINE)
    # No sound server is asked: the dummy module would wait for one.
    SPEECHD_CONF = 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\nAudioOutputMethod "libao"\n'

    @staticmethod
    def missing():
        """What is missing to run Orca here, or None."""
        for tool in ("orca", "speech-dispatcher"):
            if shutil.which(tool) is None:
                return tool
        return None

    def __init__(self, processes, workdir):
        # speech-dispatcher on the socket a client looks for first, in this
        # session's runtime folder; -t 0: it stays until it is ended.
        speechd = os.path.join(workdir, "speechd")
        os.makedirs(speechd, exist_ok=True)
        with open(os.path.join(speechd, "speechd.conf"), "w", encoding="utf-8") as f:
            f.write(self.SPEECHD_CONF)
        sockets = os.path.join(os.environ["XDG_RUNTIME_DIR"], "speech-dispatcher")
        os.makedirs(sockets, exist_ok=True)
        socket_path = os.path.join(sockets, "speechd.sock")
        self.speechd = processes.start(
            "speech-dispatcher",
            ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", speechd,
             "--socket-path", socket_path, "--log-dir", speechd],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(workdir, "speechd.stderr"), "wb"),
        )
        try:
            wait_until("speech-dispatcher to listen", lambda: os.path.exists(socket_path))
        except E2EFailure as error:
            with open(os.path.join(workdir, "speechd.stderr"), encoding="utf-8", errors="replace") as f:
                listing = subprocess.run(["find", os.environ["XDG_RUNTIME_DIR"]], capture_output=True).stdout
                raise E2EFailure(f"{error}: {f.read()[-300:]} {listing}") from error

        # Orca writes its debug log through a buffer that it never flushes,
        # so a file would hold back its last utterances for as long as
        # nothing else is logged. On a terminal Python flushes every line:
        # the log goes to a pseudo-terminal, read here as it comes.
        self.log_path = os.path.join(workdir, "orca.debug")
        master, slave = os.openpty()
        tty.setraw(slave)  # the text as written: no CR added before LF
        self._slave = slave  # held open, so the terminal stays up until Orca opens it
        self._log_lock = threading.Lock()
        self._log_text = []
        self._log_reader = threading.Thread(target=self._read_log, args=(master,), daemon=True)
        self._log_reader.start()
        prefs = os.path.join(workdir, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        env = dict(os.environ)
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", GTK_USE_PORTAL="0", NO_AT_BRIDGE="1")
        self.proc = processes.start(
            "orca",
            ["orca", "--replace", "--user-prefs", prefs, "--debug-file", os.ttyname(slave)],
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(workdir, "orca.stderr"), "wb"),
        )
        self._read = 0
        wait_until("Orca to start", lambda: self.proc.poll() is None and "ORCA: Initialized" in self._log())

    def _read_log(self, master):
        decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        with open(self.log_path, "wb") as copy:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # every writer has gone
                    break
                if not chunk:
                    break
                copy.write(chunk)
                copy.flush()
                with self._log_lock:
                    self._log_text.append(decoder.decode(chunk))
        os.close(master)

    def _log(self):
        with self._log_lock:
            return "".join(self._log_text)

    def spoken(self):
        """Everything Orca has said, one utterance a line."""
        return [m.group(1) for m in self.SPOKEN.finditer(self._log())]

    def mark(self):
        """From here on: what is said after this call."""
        self._read = len(self.spoken())

    def since_mark(self):
        return self.spoken()[self._read:]

    def wait_to_say(self, what, predicate):
        """Waits until an utterance since the mark satisfies predicate; returns it."""
        if self.proc.poll() is not None:
            raise E2EFailure(f"Orca exited with {self.proc.returncode}")

        def probe():
            for utterance in self.since_mark():
                if predicate(utterance):
                    return utterance
            return None

        try:
            return wait_until(f"Orca to say {what}", probe)
        except E2EFailure as error:
            raise E2EFailure(f"{error}; it said {self.since_mark()!r}") from error
