#!/usr/bin/env python3
"""The update endpoint for the tests: HTTPS on 127.0.0.1:443, run inside the test's own network
namespace. It serves what the test asks for and records what it gets.

The test writes DIR/reply (one line: "<status> <certificate> <listening> [<delivery> [<round>]]",
e.g. "200 trusted 1 whole 7") and DIR/body (the raw reply body). The server reads both at every
connection. It appends one line per connection to DIR/connections.<round> and one per request to
DIR/requests.<round> ("GET <path> <Host header>"), so that a connection of an earlier round that
ends late is never counted in a later one, and writes DIR/state ("listening" or "closed") once the
listener is as asked.

The certificate "silent" makes a peer that accepts the connection and never answers; when the
client gives up, the seconds it held on are appended to DIR/hangups.<round> (for every delivery but
"whole", which ends by itself). The delivery "pieces" sends
the body in small writes apart in time, so that the client reads it in several parts; "trickle"
sends the head and then the body a byte every 3 s, "drip" a byte every 0.25 s; "stall" sends a head
that promises ten bytes more than the body, the body, and then nothing until the client gives up;
"mute" completes the handshake, takes the request and then sends nothing until the client gives
up; "whole" (the default) sends head and body in one write.
"""
import os
import select
import socket
import ssl
import sys
import threading
import time

folder, trusted_cert, trusted_key, untrusted_cert, untrusted_key = sys.argv[1:6]


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


contexts = {"trusted": context(trusted_cert, trusted_key), "untrusted": context(untrusted_cert, untrusted_key)}


def path(name):
    return os.path.join(folder, name)


def reply():
    try:
        with open(path("reply")) as f:
            fields = f.read().split()
        status, cert, listening = fields[:3]
        delivery = fields[3] if len(fields) > 3 else "whole"
        round_ = fields[4] if len(fields) > 4 else "0"
        with open(path("body"), "rb") as f:
            body = f.read()
        return int(status), cert, listening == "1", body, delivery, round_
    except (OSError, ValueError):
        return 200, "trusted", True, b"", "whole", "0"


def append(name, round_, line):
    with open(path("%s.%s" % (name, round_)), "a") as f:
        f.write(line + "\n")


def write_state(state):
    with open(path("state.new"), "w") as f:
        f.write(state + "\n")
    os.replace(path("state.new"), path("state"))


def hold(raw, round_):
    """Takes what the client sends and never answers, until the client gives up."""
    began = time.monotonic()
    raw.settimeout(None)
    try:
        while raw.recv(4096):
            pass
    except OSError:
        pass
    append("hangups", round_, "%.1f" % (time.monotonic() - began))
    raw.close()


def serve(raw):
    status, cert, _, body, delivery, round_ = reply()
    append("connections", round_, cert)
    if cert == "silent":
        hold(raw, round_)
        return
    raw.settimeout(10)
    try:
        conn = contexts[cert].wrap_socket(raw, server_side=True)
    except (ssl.SSLError, OSError):
        raw.close()
        return
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        lines = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        method, target = lines[0].split(" ")[:2]
        host = next((l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("host:")), "")
        append("requests", round_, "%s %s %s" % (method, target, host))
        if delivery == "mute":
            began = time.monotonic()
            conn.settimeout(None)
            try:
                while conn.recv(4096):
                    pass
            except (ssl.SSLError, OSError):
                pass
            append("hangups", round_, "%.1f" % (time.monotonic() - began))
            return
        reason = {200: "OK", 203: "Non-Authoritative Information", 206: "Partial Content",
                  404: "Not Found"}.get(status, "Status")
        promised = len(body) + (10 if delivery == "stall" else 0)
        head = "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            status, reason, promised)
        if delivery == "pieces":
            conn.sendall(head.encode("ascii"))
            for start in range(0, len(body), 1000):
                time.sleep(0.05)
                conn.sendall(body[start:start + 1000])
        elif delivery in ("trickle", "drip"):
            began = time.monotonic()
            conn.sendall(head.encode("ascii"))
            try:
                for start in range(len(body)):
                    # Between the bytes, a client that closes the connection is seen at once.
                    ready, _, _ = select.select([conn], [], [], 3 if delivery == "trickle" else 0.25)
                    if ready and not conn.recv(4096):
                        raise OSError("given up")
                    conn.sendall(body[start:start + 1])
            except (ssl.SSLError, OSError):
                append("hangups", round_, "%.1f" % (time.monotonic() - began))
        elif delivery == "stall":
            began = time.monotonic()
            conn.sendall(head.encode("ascii") + body)
            conn.settimeout(60)
            try:
                while conn.recv(4096):
                    pass
            except (ssl.SSLError, OSError):
                pass
            append("hangups", round_, "%.1f" % (time.monotonic() - began))
        else:
            conn.sendall(head.encode("ascii") + body)
    except (ssl.SSLError, OSError, ValueError):
        pass
    finally:
        conn.close()


def main():
    listener = None
    while True:
        _, _, listening, _, _, _ = reply()
        if listening and listener is None:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", 443))
            listener.listen(16)
            write_state("listening")
        elif not listening and listener is not None:
            listener.close()
            listener = None
            write_state("closed")
        elif not listening and not os.path.exists(path("state")):
            write_state("closed")
        if listener is None:
            select.select([], [], [], 0.02)
            continue
        ready, _, _ = select.select([listener], [], [], 0.02)
        if ready:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(raw,), daemon=True).start()


main()
