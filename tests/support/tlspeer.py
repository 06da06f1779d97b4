#!/usr/bin/python3
"""TLS peers for the tests, on 127.0.0.1, one connection each.

Prints "PORT <n>" once it listens, then serves one connection:
  serve CERT KEY      TLS; sends "hello over tls\\n", answers each chunk with
                      "echo:" + chunk; ends with close_notify when the peer ends.
  abrupt CERT KEY     TLS; sends "hello over tls\\n" and "bye\\n", then closes
                      the TCP connection without close_notify.
  smtp CERT KEY       a mail server's start: "220", EHLO offers STARTTLS,
                      STARTTLS answers "220 Ready to start TLS" and the rest of
                      the session is TLS.
  plain               plaintext: sends "hello in plaintext\\n" and waits.
  stall               takes the connection and never answers.
  reset               reads the first bytes of the handshake, then resets.
"""

import socket
import ssl
import struct
import sys
import time


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def close_notify_and_close(tls):
    """Sends close_notify without waiting for the peer's, then closes, as a
    busy server does."""
    tls.setblocking(False)
    try:
        tls.unwrap()
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, OSError):
        pass
    tls.close()


def lines(sock):
    buffer = b""
    while True:
        while b"\n" not in buffer:
            got = sock.recv(4096)
            if not got:
                return
            buffer += got
        line, buffer = buffer.split(b"\n", 1)
        yield line.rstrip(b"\r")


def smtp(conn, ctx):
    conn.sendall(b"220 fake.example ESMTP\r\n")
    for line in lines(conn):
        verb = line.split(b" ")[0].upper()
        if verb == b"EHLO":
            conn.sendall(b"250-fake.example\r\n250 STARTTLS\r\n")
        elif verb == b"STARTTLS":
            conn.sendall(b"220 Ready to start TLS\r\n")
            tls = ctx.wrap_socket(conn, server_side=True)
            for secured in lines(tls):
                verb = secured.split(b" ")[0].upper()
                if verb == b"EHLO":
                    tls.sendall(b"250 fake.example over TLS\r\n")
                elif verb == b"QUIT":
                    tls.sendall(b"221 bye\r\n")
                    close_notify_and_close(tls)
                    return
                else:
                    tls.sendall(b"500 unknown: " + secured + b"\r\n")
            return
        else:
            conn.sendall(b"500 unknown\r\n")


def main():
    mode = sys.argv[1]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT", listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    try:
        if mode == "serve" or mode == "abrupt":
            tls = context(sys.argv[2], sys.argv[3]).wrap_socket(conn, server_side=True)
            tls.sendall(b"hello over tls\n")
            if mode == "abrupt":
                tls.sendall(b"bye\n")
                time.sleep(0.2)
                tls.close()  # no unwrap(): no close_notify
                return
            while True:
                got = tls.recv(65536)
                if not got:
                    break
                tls.sendall(b"echo:" + got)
            close_notify_and_close(tls)
        elif mode == "smtp":
            smtp(conn, context(sys.argv[2], sys.argv[3]))
        elif mode == "plain":
            conn.sendall(b"hello in plaintext\n")
            time.sleep(30)
        elif mode == "stall":
            time.sleep(60)
        elif mode == "reset":
            conn.recv(10)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
    except (ssl.SSLError, OSError) as error:
        print("ERROR", error, flush=True)


if __name__ == "__main__":
    main()
