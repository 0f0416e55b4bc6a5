"""An FTP server that plays a script, for replies no real server sends.

usage: scripted_ftp_server.py PORT SCRIPT LOG

SCRIPT is a JSON list of steps on one control connection:
  ["send", TEXT]          send TEXT (Latin-1 bytes) on the control connection
  ["recv"]                read one command line and append it to LOG
  ["data", FROM, TEXT]    connect from address FROM to the address of the
                          last PORT command, send TEXT, close
  ["data-recv"]           connect to the last PORT address from 127.0.0.1
                          and read until the client closes; appends the
                          bytes' count to LOG
  ["close"]               close the control connection
The launcher's probe connection comes first and is dropped.
"""
import json
import socket
import sys


def main():
    port, script_path, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(script_path) as f:
        script = json.load(f)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(2)
    probe, _ = server.accept()
    probe.close()
    conn, _ = server.accept()
    reader = conn.makefile("rb")
    log = open(log_path, "ab", buffering=0)
    target = None
    for step in script:
        kind = step[0]
        if kind == "send":
            conn.sendall(step[1].encode("latin-1"))
        elif kind == "recv":
            line = reader.readline()
            log.write(line)
            if line.startswith(b"PORT "):
                n = [int(x) for x in line[5:].strip().split(b",")]
                target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
        elif kind == "data":
            d = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            d.bind((step[1], 0))
            d.connect(target)
            try:
                d.sendall(step[2].encode("latin-1"))
            except OSError:
                pass
            d.close()
        elif kind == "data-recv":
            d = socket.create_connection(target)
            total = 0
            while True:
                b = d.recv(65536)
                if not b:
                    break
                total += len(b)
            d.close()
            log.write(b"data %d\n" % total)
        elif kind == "close":
            break
    try:
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass
    except OSError:
        pass
    conn.close()


main()
