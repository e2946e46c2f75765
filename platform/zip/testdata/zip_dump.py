#!/usr/bin/python3
"""Reads a zip archive with Python's zipfile, independently of the code under test.

zip_dump.py ARCHIVE [OUTDIR]
Prints one line per entry: name, size and date ("YYYY-MM-DD hh:mm:ss") separated by tabs, then
"check <result of testzip>". With OUTDIR, entry n's content is written to OUTDIR/<n>.
"""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    for n, info in enumerate(z.infolist()):
        y, mo, d, h, mi, s = info.date_time
        print("%s\t%d\t%04d-%02d-%02d %02d:%02d:%02d" % (info.filename, info.file_size, y, mo, d, h, mi, s))
        if len(sys.argv) > 2:
            with open("%s/%d" % (sys.argv[2], n), "wb") as out:
                out.write(z.read(info))
    print("check %s" % z.testzip())
