"""The archive program beside job 016, for the tests: a process of its own that writes the archive
tables with python3-dbf and locks them where Visual FoxPro does (POSIX record locks, which Linux sets
against the job's OFD locks).

Usage: archive_program.py number <wid1000.dbf>
           takes the next archive number under the counter record's lock and prints it
       archive_program.py store <wgz1000.dbf> <number>
           appends its document record of that number under the append lock
       archive_program.py wait <wid1000.dbf> <wgz1000.dbf> <claim file> <trace log> <result log> <ready>
           holds wgz1000's append lock (and then makes the file <ready>); once the claim file is there
           it waits (20 s at most) for the counter record's lock and prints "counter <a> <r>": the
           trace's "ERROR APPEND" lines and the result log's lines at that moment (or "counter
           timeout"); lets go of it, and holds the append lock until the trace log shows the job's end
           (60 s at most)
"""
import fcntl
import os
import signal
import struct
import sys
import time

import dbf

COUNTER = 3236


def layout(path):
    """The append lock and the record lock of record n, as Visual FoxPro places them."""
    with open(path, 'rb') as f:
        head = f.read(32)
    header, length = struct.unpack('<HH', head[8:12])
    if head[28] & 1 or os.path.exists(path[:-4] + '.cdx'):
        return 0x7FFFFFFE, lambda n: 0x7FFFFFFE - n
    return 0x40000000, lambda n: 0x40000000 + header + (n - 1) * length


def lock(fd, offset, wait=False):
    fcntl.lockf(fd, fcntl.LOCK_EX if wait else fcntl.LOCK_EX | fcntl.LOCK_NB, 1, offset, os.SEEK_SET)


def unlock(fd, offset):
    fcntl.lockf(fd, fcntl.LOCK_UN, 1, offset, os.SEEK_SET)


def counter_record(table):
    for i, r in enumerate(table):
        if int(r.idnr) == COUNTER:
            return i + 1, r
    sys.exit('no counter record')


def take_number(path, wait):
    table = dbf.Table(path, codepage='cp850')
    table.open(dbf.READ_WRITE)
    recno, record = counter_record(table)
    fd = os.open(path, os.O_RDWR)
    offset = layout(path)[1](recno)
    lock(fd, offset, wait)
    try:
        with record:
            record.nummer = int(record.nummer) + 1
        return int(record.nummer)
    finally:
        table.close()
        unlock(fd, offset)
        os.close(fd)


def lines(path):
    try:
        with open(path, 'rb') as f:
            return f.read().decode('cp850').splitlines()
    except FileNotFoundError:
        return []


def main():
    mode = sys.argv[1]
    if mode == 'number':
        print(take_number(sys.argv[2], wait=False))
    elif mode == 'store':
        path, number = sys.argv[2], int(sys.argv[3])
        fd = os.open(path, os.O_RDWR)
        append = layout(path)[0]
        lock(fd, append)
        table = dbf.Table(path, codepage='cp850')
        table.open(dbf.READ_WRITE)
        table.append({'idnr': number, 'betreff': 'Archiv', 'datei': 'D%07d.PDF' % number})
        table.close()
        unlock(fd, append)
    elif mode == 'wait':
        counter, documents, claim, trace, results, ready = sys.argv[2:8]
        fd = os.open(documents, os.O_RDWR)
        lock(fd, layout(documents)[0])
        open(ready, 'w').close()
        deadline = time.monotonic() + 60
        while not os.path.exists(claim) and time.monotonic() < deadline:
            time.sleep(0.005)
        signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError()))
        signal.alarm(20)
        try:
            table = dbf.Table(counter, codepage='cp850')
            table.open(dbf.READ_ONLY)
            recno = counter_record(table)[0]
            table.close()
            cfd = os.open(counter, os.O_RDWR)
            lock(cfd, layout(counter)[1](recno), wait=True)
            signal.alarm(0)
            appends = sum('ERROR APPEND' in l for l in lines(trace))
            print('counter %d %d' % (appends, len(lines(results))), flush=True)
            os.close(cfd)
        except TimeoutError:
            print('counter timeout', flush=True)
        while not any(l.endswith('DRIVVE ENDE') for l in lines(trace)) and time.monotonic() < deadline:
            time.sleep(0.01)
    else:
        sys.exit('unknown mode ' + mode)


main()
