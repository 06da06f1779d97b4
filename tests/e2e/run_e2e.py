#!/usr/bin/python3
"""Runs one end-to-end scenario against a real Corvexa binary in a real X server.

    run_e2e.py --binary PATH SCENARIO

The scenario runs inside its own D-Bus session (dbus-run-session), which
starts the accessibility bus on demand. This outer process waits for it,
bounded, and afterwards ends by id any process the scenario left behind.
Exit status: 0 passed, 1 failed.
"""

import argparse
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2elib as e2e  # noqa: E402
from e2elib import E2EFailure, expect_equal, key, log, type_text, wait_until  # noqa: E402

SCENARIO_BOUND_S = 240
CRLF = "\r\n"
HOST = "127.0.0.1"

# A key press must be handled within this while a peer floods. It is far above
# what a responsive window needs, so only a starved event loop misses it.
KEY_RESPONSE_BOUND_S = 10.0
FLOOD_S = 4.0
FLOOD_END = "LAST LINE OF THE FLOOD"

# A screen reader on the bus during a flood: what each event may carry (a few
# lines), how many events a second (a few per frame), the peak memory of
# Corvexa and of the bus, and how soon the listener must hear the end once it
# is shown.
A11Y_FLOOD_S = 15.0
A11Y_EVENT_TEXT_BOUND = 2048
A11Y_PEAK_RSS_MB = 300
# AddressSanitizer keeps up to 256 MB of freed memory in quarantine (its
# default), so a sanitizer build gets that much more: still bounded.
SANITIZED = bool(os.environ.get("CORVEXA_E2E_SANITIZED"))
A11Y_SANITIZER_QUARANTINE_MB = 256 if SANITIZED else 0
A11Y_BUS_PEAK_RSS_MB = 64

# What Orca is told of arriving lines: the first of a burst, then a count once
# this while is over (the program's own bound), and a flood to try it with:
# lines far faster than speech, yet slow enough for Orca 43, whose event queue
# stalls when a slow (sanitized) program sends it a few hundred events at once.
SPEECH_BURST_S = 1.5
SPEECH_FLOOD_LINES = 40
SPEECH_FLOOD_GAP_S = 0.1

SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__.replace("_", "-")] = function
    return function


# --- what a user does and sees ---------------------------------------------------


def press_until_focused(session, app, keys, name):
    key(keys)
    session.a11y.wait_for_focus(app.root, name, f"{keys} to move the focus to {name!r}")


def status_line(session, app):
    """The status panel's text: the panel is named by what it shows and
    described as "Status"."""
    a11y = session.a11y
    (bar,) = a11y.by_role(a11y.fresh(app.root), a11y.pyatspi.ROLE_STATUS_BAR)
    return a11y.text(bar.getChildAtIndex(0))


def wait_for_status(session, app, expected):
    wait_until(f"{app.label}'s status line to read {expected!r}", lambda: status_line(session, app) == expected)


def transcript_lines(session, app, role):
    """The transcript as assistive technology reads it, line by line."""
    return session.a11y.text(session.a11y.find(app.root, f"{role} transcript")).splitlines()


def wait_for_transcript_line(session, app, role, line):
    wait_until(
        f"{app.label}'s {role.lower()} transcript to show {line!r}",
        lambda: line in transcript_lines(session, app, role),
    )


def wait_for_clipboard(what, expected):
    """Reads the system clipboard until it holds exactly the expected bytes;
    on failure says what it held last."""
    seen = []

    def probe():
        seen[:] = [e2e.clipboard()]
        return seen[0] == expected

    try:
        wait_until(what, probe)
    except E2EFailure:
        expect_equal(what, seen[0] if seen else None, expected)


def copy_and_read(app, shortcut, expected):
    """Copies a transcript with its shortcut; the system clipboard must then
    hold it byte for byte."""
    app.focus()
    key(shortcut)
    wait_for_clipboard(f"the clipboard after {shortcut} in {app.label}", expected)


def connect_client(session, app, port):
    """Host, port and Connect with the keyboard only, in the layout's tab order:
    the tab strip, then the host field, the port field and Connect."""
    app.focus()
    session.a11y.wait_for_focus(app.root, "Client", "the tab strip to have the focus")
    press_until_focused(session, app, "Tab", "Host:")
    type_text(HOST)
    press_until_focused(session, app, "Tab", "Port:")
    type_text(str(port))
    press_until_focused(session, app, "Tab", "Connect")
    key("space")
    wait_for_status(session, app, f"You Are Connected To: {HOST}")


def to_client_input_line(session, app):
    app.focus()
    press_until_focused(session, app, "Tab", "Client transcript")
    press_until_focused(session, app, "Tab", "Client input line")


def open_server(session, app, port, welcome=None):
    """The Server tab by Ctrl+Tab (Alt+S presses the client's Send while it is
    enabled), the port, the welcome text, then Open, reached through the
    server tab's order."""
    app.focus()
    shown = session.a11y.current_tab(app.root)
    if shown != "Server":
        key("ctrl+Tab" if shown == "Client" else "ctrl+shift+Tab")
    wait_until("the Server tab to be shown", lambda: session.a11y.current_tab(app.root) == "Server")
    press_until_focused(session, app, "Tab", "Port to Open:")
    type_text(str(port))
    press_until_focused(session, app, "Tab", "Message to Send")
    if welcome is not None:
        type_text(welcome)  # tabbing into the field selected all of its text
    for name in ("Server transcript", "Server input line", "Send", "Open"):
        press_until_focused(session, app, "Tab", name)
    key("space")
    wait_for_status(session, app, f"Listening on port ... {port}")
    wait_until(
        f"{app.label} to listen on port {port}",
        lambda: any(local == port and state == "LISTEN" for local, _, state in e2e.tcp_sockets(app.pid)),
    )


def exit_by_shortcut(app):
    app.focus()
    key("ctrl+shift+F12")
    expect_equal(f"exit status of {app.label}", app.wait_for_exit(), 0)


# --- scenarios -------------------------------------------------------------------


@scenario
def startup(session):
    """The window "Corvexa" appears on the Client tab with the status line
    "Not Connected"; Exit ends the program with status 0."""
    app = session.start_corvexa()
    a11y = session.a11y
    expect_equal("window name", e2e.xdotool("getwindowname", app.window), [e2e.WINDOW_TITLE])
    expect_equal("tab shown", a11y.current_tab(app.root), "Client")
    for page, shown in (("Client", True), ("Server", False), ("Options", False)):
        showing = a11y.has_state(a11y.page(app.root, page), a11y.pyatspi.STATE_SHOWING)
        expect_equal(f"{page} page showing", showing, shown)
    expect_equal("status line", status_line(session, app), "Not Connected")
    exit_by_shortcut(app)


@scenario
def client_socat(session):
    """The client role against a socat server that greets: connect by keyboard,
    a line each way, Ctrl+C copies the transcript byte for byte, Disconnect by
    its access key, and Edit > Copy Client Text by Alt copies the final one."""
    port = e2e.free_port()
    peer = e2e.Peer.listen(session.processes, port, greeting=b"Hello from socat")
    app = session.start_corvexa()
    connect_client(session, app, port)
    wait_for_transcript_line(session, app, "Client", f"{HOST}> Hello from socat")

    to_client_input_line(session, app)
    type_text("Hi, socat!")
    key("Return")
    peer.wait_for_received(b"Hi, socat!")
    wait_for_transcript_line(session, app, "Client", "You> Hi, socat!")

    peer.send("Näher, bitte".encode())
    wait_for_transcript_line(session, app, "Client", f"{HOST}> Näher, bitte")

    expected = (
        f"Connecting to {HOST}....{CRLF}"
        f"You Are Connected To: {HOST}{CRLF}"
        f"{HOST}> Hello from socat{CRLF}"
        f"You> Hi, socat!{CRLF}"
        f"{HOST}> Näher, bitte{CRLF}"
    )
    copy_and_read(app, "ctrl+c", expected.encode())

    key("alt+d")
    wait_for_status(session, app, "Connection Closed")
    expect_equal("socat's exit status after the disconnect", peer.wait_for_eof(), 0)
    expect_equal("what socat received in all", peer.received(), b"Hi, socat!")

    expected += f"You Closed the Connection{CRLF}"
    key("alt+e")
    wait_until("the Edit menu to open", lambda: "Copy Client Text" in session.a11y.focused(app.root))
    key("l")
    wait_for_clipboard("the clipboard after Edit > Copy Client Text", expected.encode())
    exit_by_shortcut(app)


@scenario
def two_instances(session):
    """Two Corvexa processes: B listens, A connects; the welcome, a line each
    way, A disconnects; each side's transcript copied (Ctrl+C client, Ctrl+X
    server) and compared exactly."""
    port = e2e.free_port()
    server = session.start_corvexa("B")
    open_server(session, server, port, welcome="Welcome to B")
    client = session.start_corvexa("A")
    connect_client(session, client, port)
    wait_for_status(session, server, f"Connected to: {HOST}")
    wait_for_transcript_line(session, client, "Client", f"{HOST}> Welcome to B")

    to_client_input_line(session, client)
    type_text("hello B")
    key("Return")
    wait_for_transcript_line(session, server, "Server", f"{HOST}> hello B")

    server.focus()  # still on Open; back through Send to the input line
    press_until_focused(session, server, "shift+Tab", "Send")
    press_until_focused(session, server, "shift+Tab", "Server input line")
    type_text("hello A")
    key("Return")
    wait_for_transcript_line(session, client, "Client", f"{HOST}> hello A")

    client.focus()
    key("alt+d")
    wait_for_status(session, client, "Connection Closed")
    wait_for_status(session, server, "Connection Closed By Remote Client")

    copy_and_read(
        client,
        "ctrl+c",
        (
            f"Connecting to {HOST}....{CRLF}"
            f"You Are Connected To: {HOST}{CRLF}"
            f"{HOST}> Welcome to B{CRLF}"
            f"You> hello B{CRLF}"
            f"{HOST}> hello A{CRLF}"
            f"You Closed the Connection{CRLF}"
        ).encode(),
    )
    copy_and_read(
        server,
        "ctrl+x",
        (
            f"Waiting for connections...{CRLF}"
            f"Connection Request from:{HOST}{CRLF}"
            f"{HOST}> hello B{CRLF}"
            f"You> hello A{CRLF}"
            f"Connection Closed By Remote Client{CRLF}"
        ).encode(),
    )
    exit_by_shortcut(client)
    exit_by_shortcut(server)


class Flood(threading.Thread):
    """Writes numbered lines into a peer as fast as it takes them, for a while."""

    def __init__(self, peer, seconds):
        super().__init__(daemon=True)
        self.peer = peer
        self.seconds = seconds
        self.last = -1
        self.bytes = 0
        self.error = None

    @staticmethod
    def line(number):
        return f"flood line {number:08d} the quick brown fox jumps over the lazy dog\n"

    def run(self):
        deadline = time.monotonic() + self.seconds
        number = 0
        try:
            while time.monotonic() < deadline:
                block = "".join(self.line(n) for n in range(number, number + 100)).encode()
                self.peer.send(block)  # blocks while the window pushes back
                self.bytes += len(block)
                number += 100
                self.last = number - 1
        except OSError as error:
            self.error = error


@scenario
def flood(session):
    """A peer floods for a few seconds: key presses into the input line are
    handled within a bound throughout, and then the flood's last line is shown
    and copied."""
    port = e2e.free_port()
    peer = e2e.Peer.listen(session.processes, port)
    app = session.start_corvexa()
    connect_client(session, app, port)
    to_client_input_line(session, app)
    input_line = session.a11y.find(app.root, "Client input line")

    flood = Flood(peer, FLOOD_S)
    flood.start()
    typed = ""
    while flood.is_alive() or len(typed) < 3:
        typed += "x"
        key("x")
        wait_until(
            f"key press {len(typed)} to reach the input line during the flood",
            lambda: session.a11y.text(input_line) == typed,
            timeout=KEY_RESPONSE_BOUND_S,
        )
    flood.join(e2e.WAIT_S)
    if flood.error:
        raise E2EFailure(f"the flood stopped early: {flood.error}")
    log(f"flooded {flood.bytes} bytes in {FLOOD_S:.0f} s; {len(typed)} key presses handled meanwhile")

    peer.send(FLOOD_END.encode())
    # What is still queued drains first; the transcript's end shows when it has.
    transcript = session.a11y.find(app.root, "Client transcript")
    wait_until(
        "the flood's last line to be shown",
        lambda: session.a11y.text_end(transcript, 200).endswith(FLOOD_END + "\r\n"),
        timeout=120,
    )

    # The last flood line, then the end marker: in the same chunk or as a line
    # of its own, depending on how the stream was split.
    ending = re.compile(
        re.escape(Flood.line(flood.last).encode())
        + rb"(\r\n"
        + re.escape(f"{HOST}> ".encode())
        + rb")?"
        + re.escape(FLOOD_END.encode())
        + rb"\r\n\Z"
    )
    app.focus()
    key("ctrl+c")
    copied = wait_until(
        "the clipboard to end with the flood's last lines",
        lambda: (lambda data: data if data and ending.search(data[-400:]) else None)(e2e.clipboard()),
    )
    log(f"copied transcript: {len(copied)} bytes, ending {copied[-100:]!r}")
    copied.decode("utf-8")  # whole characters only, even where old lines were dropped
    exit_by_shortcut(app)


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for row in f:
            if row.startswith("VmHWM:"):
                return int(row.split()[1]) / 1024
    raise E2EFailure(f"no VmHWM for process {pid}")


def accessibility_bus_daemon():
    """The pid of the bus daemon this session's accessibility bus runs in: the
    one whose socket lies in the session's own runtime folder."""
    own_socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "at-spi").encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(command[0]) == b"dbus-daemon" and any(own_socket in arg for arg in command):
            return int(entry)
    raise E2EFailure("no accessibility bus daemon for this session")


def listener_stats(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


@scenario
def accessibility_flood(session):
    """A screen reader listens to text changes while a peer floods the client
    role: Corvexa's memory and the bus's stay bounded, no event carries more
    than a few lines, every event's length matches its text, and the listener
    hears the flood's last line where it stands. How fast events come and how
    soon the listener catches up are figures of bench/ (its screen-reader
    flood), not verdicts of this test."""
    stats_path = os.path.join(session.workdir, "listener.json")
    listener = session.processes.start(
        "text listener",
        [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "textlistener.py"), stats_path],
        stdout=subprocess.PIPE,
    )
    ready = []
    reader = threading.Thread(target=lambda: ready.append(listener.stdout.readline()), daemon=True)
    reader.start()
    wait_until("the text listener to register", lambda: ready and ready[0].strip() == b"listening")

    with socket.socket() as server:
        server.bind((HOST, 0))
        server.listen(1)
        server.settimeout(e2e.WAIT_S)
        app = session.start_corvexa()
        connect_client(session, app, server.getsockname()[1])
        peer, _ = server.accept()
    transcript = session.a11y.find(app.root, "Client transcript")
    with peer:
        block = "".join(Flood.line(n) for n in range(20000)).encode()
        sent = 0
        started = time.monotonic()
        while time.monotonic() - started < A11Y_FLOOD_S:
            peer.sendall(block)  # blocks while the window pushes back
            sent += len(block)
        peer.sendall(FLOOD_END.encode())
        log(f"flooded {sent / 1e6:.0f} MB in {A11Y_FLOOD_S:.0f} s with a listener on the bus")

        wait_until(
            "the flood's last line to be shown",
            lambda: session.a11y.text_end(transcript, 200).endswith(FLOOD_END + CRLF),
            timeout=120,
        )
        shown = time.monotonic()
        stats = wait_until(
            "the listener to hear the flood's last line",
            lambda: (lambda st: st if st and st["last_insert_tail"].endswith(FLOOD_END + CRLF) else None)(
                listener_stats(stats_path)
            ),
            timeout=120,
        )
        heard_after = time.monotonic() - shown
        rss = peak_rss_mb(app.pid)
        bus_rss = peak_rss_mb(accessibility_bus_daemon())
        log(
            f"listener heard {stats['events']} events, {stats['characters']} characters, the largest "
            f"{stats['largest']}; the end {heard_after:.1f} s after it was shown; peak RSS: Corvexa "
            f"{rss:.0f} MB, the accessibility bus {bus_rss:.0f} MB"
        )
        if stats["largest"] > A11Y_EVENT_TEXT_BOUND:
            raise E2EFailure(f"an event carried {stats['largest']} characters")
        if stats["mismatched"]:
            raise E2EFailure(f"{stats['mismatched']} events told a length other than their text's")
        # The last lines were told where they stand: at the end of the text.
        count = session.a11y.fresh(transcript).queryText().characterCount
        expect_equal("where the last insertion ended", stats["last_insert_end"], count)
        # Only trims removed text during the flood, and a trim removes at the start.
        expect_equal("removals not at the start", stats["deletes_not_at_start"], 0)
        if rss > A11Y_PEAK_RSS_MB + A11Y_SANITIZER_QUARANTINE_MB:
            raise E2EFailure(f"Corvexa's peak RSS {rss:.0f} MB with a listener on the bus")
        if bus_rss > A11Y_BUS_PEAK_RSS_MB:
            raise E2EFailure(f"the accessibility bus's peak RSS {bus_rss:.0f} MB")
    exit_by_shortcut(app)


@scenario
def exit_shortcut(session):
    """Ctrl+Shift+F12 while both roles are connected (the client to socat,
    nc to the server): both peers see their connection end, and the program
    exits with status 0."""
    client_port = e2e.free_port()
    server_port = e2e.free_port()
    server_peer = e2e.Peer.listen(session.processes, client_port, greeting=b"hi client")
    app = session.start_corvexa()
    connect_client(session, app, client_port)
    wait_for_transcript_line(session, app, "Client", f"{HOST}> hi client")
    open_server(session, app, server_port)
    client_peer = e2e.Peer.nc_receiver(session.processes, server_port)
    client_peer.wait_for_received(b"Enter Welcoming message")
    wait_for_transcript_line(session, app, "Server", f"Connection Request from:{HOST}")
    # The program's own connections, each known by both of its ends: one to
    # the socat server's port, one on its own server port.
    sockets = e2e.tcp_sockets(app.pid)
    log(f"the program's TCP sockets (local port, remote port, state): {sockets}")
    established = [(local, remote) for local, remote, state in sockets if state == "ESTABLISHED"]
    expect_equal(
        "the program's connections before Exit (all, to socat, on its server port)",
        (
            len(established),
            sum(remote == client_port for _, remote in established),
            sum(local == server_port for local, _ in established),
        ),
        (2, 1, 1),
    )

    exit_by_shortcut(app)
    expect_equal("socat server's exit status", server_peer.wait_for_eof(), 0)
    expect_equal("nc's exit status", client_peer.wait_for_eof(), 0)
    expect_equal("what nc received", client_peer.received(), b"Enter Welcoming message")
    expect_equal("what the socat server received", server_peer.received(), b"")


# Lines queued per role before a signal: more than the kernel's buffers hold
# for a peer that does not read, so most of it waits in the program.
QUEUED_LINES = 6
LINE_BYTES = 1_000_000
PAUSED_RECEIVE_BUFFER = 4096


def megabyte_line(role, number):
    unit = f"{role} line {number} of a megabyte, sent before the signal; "
    return (unit * (LINE_BYTES // len(unit) + 1))[:LINE_BYTES]


def paste_and_send(session, app, role, line):
    """The line on the clipboard (xclip serves it), Ctrl+V into the focused
    input line, Enter; done once the input line is empty again."""
    xclip = session.processes.start(
        "xclip",
        ["xclip", "-quiet", "-selection", "clipboard", "-i"],
        stdin=subprocess.PIPE,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    xclip.stdin.write(line.encode())
    xclip.stdin.close()
    wait_until("xclip to own the clipboard", lambda: e2e.clipboard() == line.encode())
    key("ctrl+v", "Return")
    field = session.a11y.find(app.root, f"{role} input line")
    wait_until(f"the {role.lower()} line to be sent", lambda: session.a11y.text(field) == "")


def tab_to(session, app, name, presses=12):
    """Tab through the window's order until `name` has the focus."""
    for _ in range(presses):
        if session.a11y.focused(app.root) == [name]:
            return
        key("Tab")
    session.a11y.wait_for_focus(app.root, name, f"Tab to reach {name!r}")


def both_roles_with_queued_lines(session, app):
    """The client role connected to one paused peer and the server role to
    another, each sent QUEUED_LINES lines of a megabyte that the peers have
    not read yet. Returns the peers with the bytes each must get."""
    client_peer = e2e.PausedPeer.listen(PAUSED_RECEIVE_BUFFER)
    connect_client(session, app, client_peer.port)
    client_peer.wait_for_connection()
    server_port = e2e.free_port()
    open_server(session, app, server_port)
    server_peer = e2e.PausedPeer.connect(server_port, PAUSED_RECEIVE_BUFFER)
    wait_for_transcript_line(session, app, "Server", f"Connection Request from:{HOST}")

    app.focus()
    key("alt+c")
    wait_until("the Client tab to be shown", lambda: session.a11y.current_tab(app.root) == "Client")
    tab_to(session, app, "Client input line")
    client_lines = [megabyte_line("client", n) for n in range(QUEUED_LINES)]
    for line in client_lines:
        paste_and_send(session, app, "Client", line)
    key("ctrl+Tab")  # Alt+S would press the client's Send, which is enabled
    wait_until("the Server tab to be shown", lambda: session.a11y.current_tab(app.root) == "Server")
    tab_to(session, app, "Server input line")
    server_lines = [megabyte_line("server", n) for n in range(QUEUED_LINES)]
    for line in server_lines:
        paste_and_send(session, app, "Server", line)
    return [
        (client_peer, "".join(client_lines).encode()),
        (server_peer, ("Enter Welcoming message" + "".join(server_lines)).encode()),
    ]


def ends_like_exit(session, signal_number, message_box=False):
    """The signal while both roles are connected and megabytes wait for
    peers that do not read yet (and, if asked, while a message box is open):
    the program exits with status 0, and each peer, reading again, gets every
    byte queued for it and then the close."""
    app = session.start_corvexa(signals=["--default-signal=TERM,INT,HUP"])
    _, caught = app.signal_actions()
    expect_equal("termination signals caught", {signal.SIGTERM, signal.SIGINT, signal.SIGHUP} - caught, set())
    peers = both_roles_with_queued_lines(session, app)
    if message_box:
        app.focus()
        key("ctrl+i")  # View > IP Address
        wait_until("the message box", lambda: session.a11y.message_box(app.root))

    os.kill(app.pid, signal_number)
    for peer, _ in peers:
        peer.resume()
    for peer, expected in peers:
        got = peer.wait_for_end()
        log(f"{peer.name}: {len(got)} of {len(expected)} bytes, then {'the FIN' if peer.fin else 'no FIN'}")
        expect_equal(f"bytes {peer.name} received", len(got), len(expected))
        expect_equal(f"what {peer.name} received", got == expected, True)
        expect_equal(f"{peer.name} saw the close", peer.fin, True)
    expect_equal(f"exit status of {app.label}", app.wait_for_exit(), 0)


@scenario
def signal_term(session):
    """SIGTERM ends the program as Exit does: status 0, every queued byte
    delivered to both peers, then their connections closed."""
    ends_like_exit(session, signal.SIGTERM)


@scenario
def signal_int(session):
    """SIGINT, with a message box open, ends the program as Exit does."""
    ends_like_exit(session, signal.SIGINT, message_box=True)


@scenario
def signal_hup(session):
    """SIGHUP ends the program as Exit does."""
    ends_like_exit(session, signal.SIGHUP)


@scenario
def signal_ignored(session):
    """A signal ignored when the program starts (nohup ignores SIGHUP) stays
    ignored; the others are caught; Exit still ends it with status 0."""
    app = session.start_corvexa(signals=["--default-signal=TERM,INT", "--ignore-signal=HUP"])
    ignored, caught = app.signal_actions()
    expect_equal("SIGHUP ignored", signal.SIGHUP in ignored, True)
    expect_equal("SIGHUP caught", signal.SIGHUP in caught, False)
    expect_equal("SIGTERM and SIGINT caught", {signal.SIGTERM, signal.SIGINT} - caught, set())
    os.kill(app.pid, signal.SIGHUP)
    expect_equal("status line after SIGHUP", status_line(session, app), "Not Connected")
    exit_by_shortcut(app)


def tab_description(session, app, tab):
    """What the role's tab tells a screen reader of its state."""
    acc = session.a11y.find(app.root, tab, session.a11y.pyatspi.ROLE_PAGE_TAB)
    return acc.description


def wait_for_tab_description(session, app, tab, expected):
    wait_until(
        f"the {tab} tab to say {expected!r}", lambda: tab_description(session, app, tab) == expected
    )


def right_click(session, acc):
    """A real right click in the middle of the object, where the screen shows it."""
    extents = acc.queryComponent().getExtents(session.a11y.pyatspi.DESKTOP_COORDS)
    e2e.xdotool("mousemove", "--sync", str(extents.x + extents.width // 2), str(extents.y + extents.height // 2))
    e2e.xdotool("click", "3")


@scenario
def command_line(session):
    """The command line under a real display: a wrong value exits 2 with no
    window; --listen, --connect and --line-end crlf start both roles, the tabs
    tell their state, a line-based service answers the typed line, the welcome
    goes out with no line end, and Save As... writes the client transcript
    through the file dialog, byte for byte."""
    env = e2e.program_environment()
    wrong = e2e.run_tool([session.binary, "--line-end", "cr"], check=False, env=env)
    expect_equal("exit status for --line-end cr", wrong.returncode, 2)
    expect_equal(
        "the message for --line-end cr",
        wrong.stderr.decode().splitlines()[0],
        "corvexa: Invalid value 'cr' for --line-end: expected none, lf or crlf.",
    )
    version = e2e.run_tool([session.binary, "--version"], env=env)
    if not version.stdout.decode().startswith("Corvexa "):
        raise E2EFailure(f"--version printed {version.stdout!r}")

    service_port = e2e.free_port()
    e2e.Peer.line_service(session.processes, service_port)
    open_port = e2e.free_port()
    app = session.start_corvexa(
        args=["--listen", str(open_port), "--connect", f"{HOST}:{service_port}", "--line-end", "crlf"]
    )
    wait_for_status(session, app, f"You Are Connected To: {HOST}")
    wait_for_tab_description(session, app, "Client", f"Connected to {HOST} port {service_port}")
    wait_for_tab_description(session, app, "Server", f"Listening on port {open_port}")
    expect_equal("tab shown", session.a11y.current_tab(app.root), "Client")

    app.focus()
    session.a11y.wait_for_focus(app.root, "Client", "the tab strip to have the focus")
    for name in ("Host:", "Port:", "Connect", "Client transcript", "Client input line"):
        press_until_focused(session, app, "Tab", name)
    type_text("HELO corvexa.test")
    key("Return")
    wait_for_transcript_line(session, app, "Client", f"{HOST}> echo:HELO corvexa.test")

    with socket.create_connection((HOST, open_port), timeout=e2e.WAIT_S) as peer:
        welcome = b""
        while len(welcome) < 23:
            chunk = peer.recv(64)
            if not chunk:
                break
            welcome += chunk
        expect_equal("the welcome, with no line end", welcome, b"Enter Welcoming message")
        wait_for_tab_description(session, app, "Server", f"Connected to {HOST} port {peer.getsockname()[1]}")

    saved = os.path.join(session.workdir, "client transcript.txt")
    right_click(session, session.a11y.find(app.root, "Client transcript", page="Client"))
    wait_until("the transcript's menu", lambda: other_windows(app))
    key("Up")  # the last item: Save As...
    key("Return")
    wait_until("the file dialog", lambda: session.a11y.message_box(app.root))
    session.a11y.wait_for_focus(app.root, "File name:", "the file name field to have the focus")
    type_text(saved)
    key("Return")
    wait_until("the transcript to be saved", lambda: os.path.exists(saved))
    with open(saved, "rb") as f:
        expect_equal(
            "the saved transcript",
            f.read(),
            (
                f"Connecting to {HOST}....{CRLF}"
                f"You Are Connected To: {HOST}{CRLF}"
                f"You> HELO corvexa.test{CRLF}"
                f"{HOST}> echo:HELO corvexa.test\r\n{CRLF}"
            ).encode(),
        )
    exit_by_shortcut(app)


def other_windows(app):
    """The shown windows of the program besides its main window: a menu, a
    dialog."""
    result = e2e.run_tool(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid)], check=False)
    return [window for window in result.stdout.decode().split() if window != app.window]


@scenario
def accessibility(session):
    """The accessibility tree as a screen reader reads it: every control that
    takes input is named, with its enabled state and its tool tip as its
    description; the labels are their fields' buddies; the status bar panels
    are named for what they show and offer their text; keyboard-only use by
    the tab order, access keys, a message box and menus by Alt."""
    app = session.start_corvexa()
    a11y = session.a11y
    pyatspi = a11y.pyatspi
    TEXT, BUTTON, IMAGE = pyatspi.ROLE_TEXT, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_IMAGE

    # page, name, role, enabled at start, description (the tool tip)
    controls = [
        ("Client", "Host:", TEXT, True, "Host Name"),
        ("Client", "Port:", TEXT, True, "Port Number"),
        ("Client", "Connect", BUTTON, False, ""),
        ("Client", "Disconnect", BUTTON, False, ""),
        ("Client", "Client transcript", TEXT, True, ""),
        ("Client", "Client input line", TEXT, True, ""),
        ("Client", "Send", BUTTON, False, ""),
        ("Server", "Port to Open:", TEXT, True, "Port Number to open"),
        ("Server", "Message to Send", TEXT, True, "Message to send once your connect"),
        ("Server", "Open", BUTTON, True, ""),
        ("Server", "Disconnect", BUTTON, True, ""),
        ("Server", "Server transcript", TEXT, True, ""),
        ("Server", "Server input line", TEXT, True, ""),
        ("Server", "Send", BUTTON, True, ""),
        ("Options", "Form", BUTTON, False, ""),  # the caption's blank is no part of its name
        ("Options", "Form colour", IMAGE, True, ""),
        ("Options", "Tab", BUTTON, False, ""),
        ("Options", "Tab colour", IMAGE, True, ""),
        ("Options", "Font", BUTTON, False, ""),
        ("Options", "Font colour", IMAGE, True, ""),
        ("Options", "Text boxes", BUTTON, False, ""),
        ("Options", "Text boxes colour", IMAGE, True, ""),
        ("Options", "Activate", BUTTON, False, ""),
        ("Options", "Save Preferance", BUTTON, False, ""),
        ("Options", "Pick a Font", BUTTON, False, ""),
        ("Options", "OK", BUTTON, False, ""),
        ("Options", "Font sample", TEXT, True, ""),
    ]
    problems = []
    for page, name, role, enabled, description in controls:
        try:
            acc = a11y.find(app.root, name, role, page=page)
        except E2EFailure as error:
            problems.append(f"{page}/{name}: {error}")
            continue
        if a11y.enabled(acc) != enabled:
            problems.append(f"{page}/{name}: enabled is {not enabled}, expected {enabled}")
        if acc.description != description:
            problems.append(f"{page}/{name}: description {acc.description!r}, expected {description!r}")
        if not acc.getState().contains(pyatspi.STATE_FOCUSABLE):
            problems.append(f"{page}/{name}: cannot take the focus")
    if problems:
        raise E2EFailure("accessible controls:\n  " + "\n  ".join(problems))

    # The links are links, with the action that opens them as Enter does.
    for text in ("Visit My Homepage for updates and fixes",
                 "Email Me and report bugs and tell me what you like and what you want to see"):
        link = a11y.find(app.root, text, pyatspi.ROLE_LINK, page="Options")
        action = link.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise E2EFailure(f"the link {text!r} offers the actions {names!r}, not Press")

    for label in ("Host:", "Port:", "Port to Open:", "Message to Send"):
        acc = a11y.find(app.root, label, pyatspi.ROLE_LABEL)
        labelled = a11y.related(acc, pyatspi.RELATION_LABEL_FOR)
        expect_equal(f"what the label {label!r} labels", labelled, [(TEXT, label)])
    expect_equal("the tabs", a11y.tabs(app.root), ["Client", "Server", "Options"])

    (status_bar,) = a11y.by_role(a11y.fresh(app.root), pyatspi.ROLE_STATUS_BAR)
    panels = [status_bar.getChildAtIndex(i) for i in range(status_bar.childCount)]
    # Read as what they show, told apart by what they are for.
    expect_equal("status bar panels", [panel.description for panel in panels], ["Status", "Caps Lock", "Clock"])
    status, caps, clock = panels
    expect_equal("status panel names", [status.name, caps.name], ["Not Connected", "CAPS"])
    expect_equal("clock panel name", clock.name, a11y.text(clock))
    expect_equal("status line text", a11y.text(status), "Not Connected")
    expect_equal("Caps Lock panel text", a11y.text(caps), "CAPS")
    if not re.fullmatch(r"\d{1,2}:\d{2}(:\d{2})?( ?[AaPp][Mm])?", a11y.text(clock)):
        raise E2EFailure(f"the clock panel shows {a11y.text(clock)!r}, not a time of day")

    # The Caps Lock panel is enabled exactly while Caps Lock is on.
    expect_equal("Caps Lock panel enabled at start", a11y.enabled(caps), False)
    app.focus()
    key("Caps_Lock")
    try:
        wait_until("the Caps Lock panel to show Caps Lock on", lambda: a11y.enabled(caps))
    finally:
        key("Caps_Lock")
    wait_until("the Caps Lock panel to show Caps Lock off", lambda: not a11y.enabled(caps))

    # The client tab's order, all the way round; its buttons are disabled.
    a11y.wait_for_focus(app.root, "Client", "the tab strip to have the focus")
    for name in ("Host:", "Port:", "Client transcript", "Client input line", "Client"):
        press_until_focused(session, app, "Tab", name)

    # Connect with no port: a message box says so; Return is its OK.
    press_until_focused(session, app, "Tab", "Host:")
    type_text(HOST)
    press_until_focused(session, app, "Tab", "Port:")
    press_until_focused(session, app, "Tab", "Connect")
    key("space")
    box = wait_until("the message box", lambda: a11y.message_box(app.root))
    if "You must enter in a valid port number" not in a11y.labels(box):
        raise E2EFailure(f"the message box says {a11y.labels(box)!r}")
    key("Return")
    wait_until("the message box to close", lambda: a11y.message_box(app.root) is None)
    # With no window manager nothing hands the focus back to the main window
    # once the box is gone; a window manager would.
    app.focus()
    a11y.wait_for_focus(app.root, "Port:", "the focus back in the port field")
    expect_equal("Connect enabled", a11y.enabled(a11y.find(app.root, "Connect", BUTTON, page="Client")), True)

    # Menus open by Alt, their items named and enabled as laid out.
    key("alt+v")
    wait_until("the View menu to open", lambda: "IP Address" in a11y.focused(app.root))
    port_in_use = a11y.find(app.root, "Port in use", pyatspi.ROLE_MENU_ITEM)
    expect_equal("Port in use enabled", a11y.enabled(port_in_use), False)
    key("Escape")  # closes the menu; the menu bar keeps the keyboard
    wait_until("the View menu to close", lambda: "IP Address" not in a11y.focused(app.root))
    press_until_focused(session, app, "Escape", "Port:")

    # The server tab by its access key, and its order all the way round.
    key("alt+s")
    wait_until("the Server tab to be shown", lambda: a11y.current_tab(app.root) == "Server")
    a11y.wait_for_focus(app.root, "Server", "the tab strip to have the focus")
    order = ("Port to Open:", "Message to Send", "Server transcript", "Server input line")
    for name in (*order, "Send", "Open", "Disconnect", "Server"):
        press_until_focused(session, app, "Tab", name)
    exit_by_shortcut(app)


@scenario
def orca(session):
    """What Orca says while a user connects the client to a real peer: the tab
    and its state, a field's label, a failed connect, the connection, a
    received line, a flood told as one line and a count, the peer's close, and
    the status text."""
    missing = e2e.Orca.missing()
    if missing:
        log(f"SKIPPED: {missing} is not installed (scripts/install-deps.sh test installs it)")
        return
    reader = e2e.Orca(session.processes, session.workdir)
    # Qt 6.4 hands each key to the screen reader before it handles it. When a
    # loaded machine slows Orca down past the bus's reply timeout, Qt reports
    # "QSpiApplication::keyEventError" and LeakSanitizer then finds a few
    # allocations of Qt GUI lost (176 bytes seen): leaks are left to the
    # other suites here.
    extra_env = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1"} if SANITIZED else None
    app = session.start_corvexa(extra_env=extra_env)
    reader.mark()
    app.focus()
    reader.wait_to_say("the tab", lambda said: "Client" in said and "tab" in said)
    press_until_focused(session, app, "Tab", "Host:")
    reader.wait_to_say("the host field's label", lambda said: said.startswith("Host:"))
    type_text(HOST)
    # A word move at the end of the text: the query that froze the window.
    key("ctrl+Left")
    press_until_focused(session, app, "Tab", "Port:")

    # A failed connect: nothing listens on the port.
    port = e2e.free_port()
    type_text(str(port))
    press_until_focused(session, app, "Tab", "Connect")
    reader.mark()
    key("space")
    # The tab's state as it changes, named by the tab.
    reader.wait_to_say("the refused connect", lambda said: f"Client: Connection refused by {HOST} port {port}" in said)

    # A real peer: the connection, a line, a flood, the peer's close.
    peer = e2e.Peer.listen(session.processes, port)
    reader.mark()
    app.focus()
    key("space")
    reader.wait_to_say("the connection", lambda said: f"Client: Connected to {HOST} port {port}" in said)
    time.sleep(2 * SPEECH_BURST_S)  # the connection's lines are a burst of their own
    reader.mark()
    peer.send(b"hello from the peer")
    reader.wait_to_say("the received line", lambda said: f"Client: {HOST}> hello from the peer" in said)
    time.sleep(2 * SPEECH_BURST_S)

    reader.mark()
    flood_start = time.monotonic()
    for n in range(1, SPEECH_FLOOD_LINES + 1):
        peer.send(f"flood line {n}".encode())
        time.sleep(SPEECH_FLOOD_GAP_S)
    wait_for_transcript_line(session, app, "Client", f"{HOST}> flood line {SPEECH_FLOOD_LINES}")
    flood_s = time.monotonic() - flood_start
    reader.wait_to_say("the first line of the flood", lambda said: f"{HOST}> flood line" in said)
    reader.wait_to_say("the count of the rest", lambda said: re.search(r"\b\d+ more lines?\b", said))
    time.sleep(2 * SPEECH_BURST_S)
    told = [said for said in reader.since_mark() if "flood line" in said or re.search(r"more lines?", said)]
    # The first line, then a count for each while the lines kept coming.
    bound = 2 + math.ceil(flood_s / SPEECH_BURST_S)
    if len(told) > bound:
        raise E2EFailure(f"Orca told the flood of {SPEECH_FLOOD_LINES} lines in {len(told)} utterances: {told!r}")
    log(f"the flood of {SPEECH_FLOOD_LINES} lines was told as {told!r}")

    reader.mark()
    peer.proc.stdin.close()  # socat closes the connection once its input ends
    reader.wait_to_say("the peer's close", lambda said: "Client: Peer closed the connection" in said)

    # The status bar, with Orca's own command (Orca+KP_Enter twice).
    reader.mark()
    app.focus()
    xdotool_keys = ["keydown", "Insert", "key", "--delay", "100", "KP_Enter", "KP_Enter", "keyup", "Insert"]
    e2e.xdotool(*xdotool_keys)
    reader.wait_to_say("the status text", lambda said: "Connection was closed by remote client." in said)
    for said in reader.spoken():
        log(f"Orca said {said!r}")
    exit_by_shortcut(app)


# --- running -----------------------------------------------------------------------


def run_inside_session(name, binary, workdir):
    session = e2e.Session(binary, workdir)
    try:
        log(f"scenario {name}: {SCENARIOS[name].__doc__.split(chr(10))[0]}")
        SCENARIOS[name](session)
        log(f"scenario {name}: PASSED")
        return 0
    except Exception as error:  # noqa: BLE001 - reported, then the scenario fails
        log(f"scenario {name}: FAILED: {type(error).__name__}: {error}")
        session.diagnose()
        return 1
    finally:
        session.close()
        left = e2e.sweep_descendants()
        if left:
            log(f"ended leftover processes: {', '.join(left)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the corvexa executable to drive")
    parser.add_argument("--inside-session", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--workdir", help=argparse.SUPPRESS)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(f"not an executable: {binary}", file=sys.stderr)
        return 1

    e2e.become_subreaper()
    if args.inside_session:
        return run_inside_session(args.scenario, binary, args.workdir)

    # A folder of its own for the session bus, the accessibility bus (whose
    # socket goes to XDG_RUNTIME_DIR) and the logs, so that scenarios can run
    # side by side.
    # Nothing may reach the desktop this runs on: the accessibility bus
    # launcher would publish itself on DISPLAY's root window.
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
        os.environ.pop(variable, None)
    workdir = tempfile.mkdtemp(prefix="corvexa-e2e-")
    runtime = os.path.join(workdir, "runtime")
    os.mkdir(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    command = [
        "dbus-run-session",
        "--",
        sys.executable,
        os.path.abspath(__file__),
        "--inside-session",
        "--workdir",
        workdir,
        "--binary",
        binary,
        args.scenario,
    ]
    proc = subprocess.Popen(command)
    try:
        status = proc.wait(SCENARIO_BOUND_S)
    except subprocess.TimeoutExpired:
        log(f"scenario {args.scenario} exceeded {SCENARIO_BOUND_S} s")
        proc.kill()
        proc.wait()
        status = 1
    left = e2e.sweep_descendants()
    if left:
        log(f"ended processes the session left: {', '.join(left)}")
    shutil.rmtree(workdir, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
