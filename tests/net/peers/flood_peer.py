"""A server that floods its client, for the tests of the clients' bounds.

usage: flood_peer.py MODE

Prints the listening port (127.0.0.1) as its first line, accepts one
connection and floods it with at most 64 MiB; then prints the bytes it got
into the connection before the client stopped taking them (or the cap was
reached) and exits.
  http-header   reads the request head, sends "HTTP/1.1 200 OK", then one
                header line that never ends
"""
import signal
import socket
import sys

signal.alarm(30)

CAP = 64 * 1024 * 1024


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def read_head(conn):
    pending = b""
    while b"\r\n\r\n" not in pending:
        more = conn.recv(65536)
        if not more:
            return
        pending += more


def flood(conn, head):
    sent = 0
    block = b"a" * 65536
    try:
        conn.sendall(head)
        sent += len(head)
        while sent < CAP:
            conn.sendall(block)
            sent += len(block)
    except OSError:
        pass
    return sent


def main():
    mode = sys.argv[1]
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    say(str(s.getsockname()[1]))
    conn, _ = s.accept()
    if mode == "http-header":
        read_head(conn)
        sent = flood(conn, b"HTTP/1.1 200 OK\r\nX-Flood: ")
    else:
        raise SystemExit("unknown mode " + mode)
    say(str(sent))
    conn.close()


main()
