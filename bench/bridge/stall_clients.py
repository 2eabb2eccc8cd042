"""Clients that try to hold the bridge up while wrk measures it: idle sockets that never send,
slow ones that send one byte of a request every 100 ms, and lingering ones that read their
answer but never hang up. Runs until killed; loopback only."""
import socket
import sys
import time

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 4
request = b"GET /v1/status HTTP/1.1\r\nOrigin: https://norvessa.example\r\nX-Pad: " + b"a" * 4000 + b"\r\n\r\n"

def connect():
    return socket.create_connection(("127.0.0.1", port))

idle = [connect() for _ in range(count)]
lingering = []
for _ in range(count):
    s = connect()
    s.sendall(b"GET /v1/status HTTP/1.1\r\nOrigin: https://norvessa.example\r\n\r\n")
    lingering.append(s)
slow = [[connect(), 0] for _ in range(count)]
while True:
    for entry in slow:
        sock, sent = entry
        try:
            sock.send(request[sent:sent + 1])
            entry[1] = (sent + 1) % len(request)
        except OSError:
            entry[0], entry[1] = connect(), 0
    time.sleep(0.1)
