#!/usr/bin/env python3
"""A tiny DNS responder for a test network of its own: answers A queries for
the names a test lists and says "no such name" to everything else, so that a
client's DNS-only lookups (automatic proxy detection asks for wpad.<domain>)
can be steered. Python 3 standard library only; UDP on loopback.

  python3 tools/test_dns.py --dir DIR [--port 53] [--host 127.0.0.1]

- DIR/names: lines "name address", read on every query, so a test can change
  them while it runs; a missing file lists nothing. Letter case is ignored.
- DIR/queries.log: one line "name type" per query received.
- DIR/port: the port, written (by rename) once it listens; it then prints
  "test-dns ready PORT" (flushed). SIGTERM or SIGINT stop it.
"""

import argparse
import os
import signal
import socket
import struct
import sys

TYPE_A = 1
CLASS_IN = 1


def read_names(folder):
    names = {}
    try:
        with open(os.path.join(folder, "names"), encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    names[parts[0].lower().rstrip(".")] = parts[1]
    except OSError:
        pass
    return names


def parse_question(packet):
    """(id, flags, name, type, class, end of the question) or None."""
    if len(packet) < 12:
        return None
    tid, flags, qdcount = struct.unpack(">HHH", packet[:6])
    if qdcount != 1:
        return None
    at, labels = 12, []
    while at < len(packet) and packet[at]:
        n = packet[at]
        if n & 0xC0:
            return None
        labels.append(packet[at + 1:at + 1 + n].decode("ascii", "replace"))
        at += n + 1
    if at + 5 > len(packet):
        return None
    qtype, qclass = struct.unpack(">HH", packet[at + 1:at + 5])
    return tid, flags, ".".join(labels).lower(), qtype, qclass, at + 5


def answer(packet, folder):
    q = parse_question(packet)
    if not q:
        return None
    tid, flags, name, qtype, qclass, end = q
    with open(os.path.join(folder, "queries.log"), "a", encoding="utf-8") as log:
        log.write("%s %d\n" % (name, qtype))
    question = packet[12:end]
    rd = flags & 0x0100
    address = read_names(folder).get(name)
    if address is None:
        # Name error: no such name, whatever the type.
        return struct.pack(">HHHHHH", tid, 0x8003 | rd | 0x0080, 1, 0, 0, 0) + question
    records = b""
    count = 0
    if qtype == TYPE_A and qclass == CLASS_IN:
        records = (b"\xc0\x0c" + struct.pack(">HHIH", TYPE_A, CLASS_IN, 5, 4) +
                   socket.inet_aton(address))
        count = 1
    # The name exists; other types get an empty answer.
    return struct.pack(">HHHHHH", tid, 0x8000 | rd | 0x0080, 1, count, 0, 0) + question + records


def main(argv=None):
    p = argparse.ArgumentParser(description="A DNS responder for test networks")
    p.add_argument("--dir", required=True)
    p.add_argument("--port", type=int, default=53)
    p.add_argument("--host", default="127.0.0.1")
    args = p.parse_args(argv)
    os.makedirs(args.dir, exist_ok=True)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.host, args.port))
    port = sock.getsockname()[1]

    def stop(*_):
        sock.close()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    port_file = os.path.join(args.dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(port_file + ".tmp", port_file)
    print("test-dns ready %d" % port, flush=True)
    while True:
        try:
            packet, peer = sock.recvfrom(4096)
        except OSError:
            return 0
        reply = answer(packet, args.dir)
        if reply:
            sock.sendto(reply, peer)


if __name__ == "__main__":
    sys.exit(main())
