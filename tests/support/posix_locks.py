"""Byte-range locks on a file from a process of its own, as another program takes them: plain POSIX
record locks (fcntl F_SETLK / F_GETLK), which Linux sets against OFD locks too.

Usage: posix_locks.py hold <file> <offset>:<length> ...
           takes an exclusive lock on each range, prints "held" (or "busy <range>" and exits 1) and
           keeps them until its standard input closes
       posix_locks.py probe <file> <offset>:<length> ...
           prints one line per range: "locked" when another process holds a lock on a byte of it,
           else "free"
"""
import fcntl
import os
import struct
import sys

FLOCK = 'hhxxxxqqixxxx'  # struct flock on x86-64: l_type, l_whence, l_start, l_len, l_pid


def ranges(args):
    for a in args:
        offset, length = a.split(':')
        yield int(offset, 0), int(length, 0)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    fd = os.open(path, os.O_RDWR)
    if mode == 'hold':
        for offset, length in ranges(sys.argv[3:]):
            try:
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, length, offset, os.SEEK_SET)
            except OSError:
                print('busy %d:%d' % (offset, length), flush=True)
                sys.exit(1)
        print('held', flush=True)
        sys.stdin.read()
    elif mode == 'probe':
        for offset, length in ranges(sys.argv[3:]):
            query = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, offset, length, 0)
            answer = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_GETLK, query))
            print('free' if answer[0] == fcntl.F_UNLCK else 'locked')
    else:
        sys.exit('unknown mode ' + mode)


main()
