#!/usr/bin/env python3
"""Counts Art-Net packets on UDP port 6454, one CSV line per second:
unix second, packets in it, longest gap between two packets ending in it (ms).
Runs until killed."""
import socket
import sys
import time

out = open(sys.argv[1], "w", buffering=1)
out.write("second,packets,max_gap_ms\n")

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("0.0.0.0", 6454))
s.settimeout(0.2)

second = int(time.time())
count = 0
max_gap = 0.0
last = time.monotonic()

while True:
    try:
        s.recv(2048)
        now = time.monotonic()
        max_gap = max(max_gap, now - last)
        last = now
        count += 1
    except socket.timeout:
        pass
    wall = int(time.time())
    if wall != second:
        # A second without packets still ends with the gap so far.
        max_gap = max(max_gap, time.monotonic() - last)
        out.write("%d,%d,%.0f\n" % (second, count, max_gap * 1000))
        second, count, max_gap = wall, 0, 0.0
