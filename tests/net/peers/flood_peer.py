"""A server that floods its client, for the tests of the clients' bounds.

usage: flood_peer.py MODE

Prints the listening port (127.0.0.1) as its first line, accepts one
connection and floods it with at most 64 MiB; then prints the bytes it got
into the connection before the client stopped taking them (or the cap was
reached) and exits.
  http-header   reads the request head, sends "HTTP/1.1 200 OK", then one
                header line that never ends
  http-body     reads the request head, sends "HTTP/1.1 200 OK" and a body
                without a length up to the cap, then closes
  ftp-reply     a greeting "220-" whose lines never end the reply
  ftp-line      a greeting line that never ends
  ftp-reset     an FTP server that answers LIST with 550 and RETR with 150,
                sends 100000 bytes of 'd' on the data connection and resets
                it (SO_LINGER 0); prints "reset" instead of a count
"""
import signal
import socket
import struct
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


def ftp_reset(conn):
    reader = conn.makefile("rb")
    conn.sendall(b"220 hi\r\n")
    target = None
    for line in reader:
        verb = line.split(b" ")[0].strip().upper()
        if verb == b"USER":
            conn.sendall(b"331 pw\r\n")
        elif verb == b"PASS":
            conn.sendall(b"230 in\r\n")
        elif verb == b"PORT":
            n = [int(x) for x in line[5:].strip().split(b",")]
            target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
            conn.sendall(b"200 port\r\n")
        elif verb == b"LIST":
            conn.sendall(b"550 no listing\r\n")
        elif verb == b"TYPE":
            conn.sendall(b"200 binary\r\n")
        elif verb == b"RETR":
            conn.sendall(b"150 here it comes\r\n")
            d = socket.create_connection(target)
            d.sendall(b"d" * 100000)
            d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            d.close()
            conn.sendall(b"426 reset\r\n")
        else:
            conn.sendall(b"221 bye\r\n")
            return


def flood(conn, head, block=b"a" * 65536):
    sent = 0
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
    elif mode == "http-body":
        read_head(conn)
        sent = flood(conn, b"HTTP/1.1 200 OK\r\n\r\n")
    elif mode == "ftp-reply":
        sent = flood(conn, b"220-", b"220-" + b"r" * 1000 + b"\r\n")
    elif mode == "ftp-line":
        sent = flood(conn, b"220 ")
    elif mode == "ftp-reset":
        ftp_reset(conn)
        sent = "reset"
    else:
        raise SystemExit("unknown mode " + mode)
    say(str(sent))
    conn.close()


main()
