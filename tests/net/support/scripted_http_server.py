"""An HTTP server that answers with prepared bytes, for exact-byte tests.

usage: scripted_http_server.py PORT DIR

Connection C (0, 1, ...) serves request R (0, 1, ...) while the file
DIR/response-C-R exists: it reads the request (the header part up to the
empty line, then as many body bytes as its Content-Length says), stores its
exact bytes in DIR/request-C-R and sends the response file as it is. After
the last response of a connection the server closes it; after the last
connection it exits.
"""
import os
import socket
import struct
import sys


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        more = conn.recv(65536)
        if not more:
            return None, pending
        pending += more
    head_end = pending.index(b"\r\n\r\n") + 4
    length = 0
    for line in pending[:head_end].split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(pending) < head_end + length:
        more = conn.recv(65536)
        if not more:
            break
        pending += more
    end = head_end + length
    return pending[:end], pending[end:]


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    c = 0
    # The launcher's own connect that checks the server is up comes first.
    probe, _ = server.accept()
    probe.close()
    while os.path.exists(os.path.join(folder, "response-%d-0" % c)):
        conn, _ = server.accept()
        pending = b""
        r = 0
        while True:
            name = os.path.join(folder, "response-%d-%d" % (c, r))
            if not os.path.exists(name):
                break
            request, pending = read_request(conn, pending)
            if request is None:
                break
            with open(os.path.join(folder, "request-%d-%d" % (c, r)), "wb") as f:
                f.write(request)
            with open(name, "rb") as f:
                try:
                    conn.sendall(f.read())
                except OSError:
                    break
            r += 1
        if os.path.exists(os.path.join(folder, "reset-%d" % c)):
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            c += 1
            continue
        try:
            conn.shutdown(socket.SHUT_WR)
            while conn.recv(65536):
                pass
        except OSError:
            pass
        conn.close()
        c += 1


main()
