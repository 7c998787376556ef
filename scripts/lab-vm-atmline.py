#!/usr/bin/python3
# The VM lab's ADSL line: two USB gadgets (FunctionFS mounts A and B on
# dummy_hcd), each with one bulk IN and one bulk OUT endpoint, which the
# kernel's xusbatm drives as two ATM modems; the cells the host sends to
# one come out of the other. Writes READY_FILE once both gadgets have
# their descriptors.
#
#   lab-vm-atmline.py FFS_A FFS_B READY_FILE
import os, struct, sys, threading, time

def descriptors():
    def interface(): return struct.pack('<BBBBBBBBB', 9, 4, 0, 0, 2, 0xff, 0, 0, 1)
    def endpoint(addr, size): return struct.pack('<BBBBHB', 7, 5, addr, 2, size, 0)
    full = interface() + endpoint(0x81, 64) + endpoint(0x02, 64)
    high = interface() + endpoint(0x81, 512) + endpoint(0x02, 512)
    body = full + high
    # v2 header: magic 3, length, flags (full and high speed), counts
    return struct.pack('<IIIII', 3, 20 + len(body), 1 | 2, 3, 3) + body

def strings():
    text = b'autowan lab ADSL line\0'
    return struct.pack('<IIIIH', 2, 18 + len(text), 1, 1, 0x0409) + text

def drain(fd):
    while True:
        try:
            os.read(fd, 4096)
        except OSError:
            return

def relay(src, dst):
    out = os.open(src + '/ep2', os.O_RDWR)
    inp = os.open(dst + '/ep1', os.O_RDWR)
    while True:
        try:
            data = os.read(out, 65536)
            # at most 32 cells a write: each ends in a short packet that
            # fits the host's receive buffer (64 cells)
            for k in range(0, len(data), 32 * 53):
                os.write(inp, data[k:k + 32 * 53])
        except OSError:
            # the host disables the function while it sets the interface up
            time.sleep(0.05)

a, b, ready = sys.argv[1:4]
for mount in (a, b):
    fd = os.open(mount + '/ep0', os.O_RDWR)
    os.write(fd, descriptors())
    os.write(fd, strings())
    threading.Thread(target=drain, args=(fd,), daemon=True).start()
open(ready, 'w').close()
threading.Thread(target=relay, args=(a, b), daemon=True).start()
relay(b, a)
