"""A message server on 127.0.0.1 for the persistent-connection tests.

Prints its port, then one line per event, numbering connections from 1:
  open N          a connection was accepted
  msg N COMMAND   a whole message arrived (decoded by the reference decoder)
  bad N           bytes arrived that are no message
  closed N        the connection ended (by either side)
Options:
  --type T        stream type of the messages (default 4, UTF-8)
  --reply         answer every message but the announcements with
                  "Reply" 1.0 and the parameter for:<command>
  --malformed     answer them with a line that is no message
  --fin-after K   close the connection (FIN) once K such messages came
  --rst-after K   reset it (SO_LINGER 0) once K such messages came
"""
import os
import signal
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import message_ref as ref  # noqa: E402

signal.alarm(60)
ANNOUNCEMENTS = ("OpenPersistentSocket", "ClosePersistentSocket")
lock = threading.Lock()


def say(text):
    with lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def option(name, default=None):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


T = int(option("--type", "4"))
FIN_AFTER = int(option("--fin-after", "0"))
RST_AFTER = int(option("--rst-after", "0"))


def serve(conn, n):
    say("open %d" % n)
    data = b""
    handled = 0
    try:
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
            while data:
                reader = ref.Reader(data, T)
                try:
                    command = ref.decode_message(data, T, reader=reader)[0]
                except ref.Refused as e:
                    if str(e) in ("More data expected", "Could not read from stream") or str(e).startswith("Message read failed"):
                        break
                    say("bad %d" % n)
                    data = b""
                    break
                data = data[reader.pos:]
                say("msg %d %s" % (n, command))
                if command in ANNOUNCEMENTS:
                    continue
                handled += 1
                if "--reply" in sys.argv:
                    reply = ref.encode_message("Reply", 1, 0, [("s", "for", command)], T)
                    conn.sendall(reply)
                elif "--malformed" in sys.argv:
                    conn.sendall(ref.encode_text("HELLO\n", T))
                if FIN_AFTER and handled == FIN_AFTER:
                    raise EOFError
                if RST_AFTER and handled == RST_AFTER:
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    raise EOFError
    except (EOFError, ConnectionError):
        pass
    conn.close()
    say("closed %d" % n)


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    say(str(s.getsockname()[1]))
    n = 0
    while True:
        conn, _ = s.accept()
        n += 1
        threading.Thread(target=serve, args=(conn, n), daemon=True).start()


main()
