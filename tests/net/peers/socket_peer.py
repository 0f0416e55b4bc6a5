"""Socket peers for the socket tests, on 127.0.0.1.

Server modes print the listening port as their first line:
  close       accept one connection, close it at once (FIN)
  rst         accept one connection, reset it (SO_LINGER 0)
  chatter     accept, send "hello\\nworld\\n", then echo what arrives
              until the client closes; print the byte count received
  drain       accept, read until the client closes, print the bytes as hex
Client mode:
  connect PORT TEXT  connect to 127.0.0.1:PORT, send TEXT, print "sent",
                     then print what came back (hex) when the other side closes
"""
import signal
import socket
import struct
import sys

signal.alarm(30)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def listen():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(4)
    say(str(s.getsockname()[1]))
    return s


def read_all(conn):
    data = b""
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


def main():
    mode = sys.argv[1]
    if mode == "connect":
        c = socket.create_connection(("127.0.0.1", int(sys.argv[2])))
        c.sendall(sys.argv[3].encode())
        say("sent")
        say(read_all(c).hex())
        return
    s = listen()
    conn, _ = s.accept()
    if mode == "close":
        conn.close()
    elif mode == "rst":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
    elif mode == "chatter":
        conn.sendall(b"hello\nworld\n")
        total = 0
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            total += len(chunk)
            conn.sendall(chunk)
        say(str(total))
    elif mode == "drain":
        say(read_all(conn).hex())
    # Wait for the test to finish with the connection before leaving.
    try:
        sys.stdin.read()
    except Exception:
        pass


main()
