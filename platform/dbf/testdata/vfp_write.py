"""Writes the table engine tests' Visual FoxPro table with python3-dbf, as that program keeps them:
binary integer, currency, double and date-time fields, nullable fields with the _NullFlags field, an
FPT memo, and an autoincrement field (python3-dbf leaves that one out: its flags, next value and step
are set in the field descriptor afterwards, where Visual FoxPro keeps them).

Usage: vfp_write.py <table.dbf>
"""
import datetime
import decimal
import struct
import sys

import dbf

path = sys.argv[1]
# The nullable fields come first: python3-dbf numbers null bits by field position, Visual FoxPro
# counts only the nullable fields, and so both agree here.
table = dbf.Table(path, 'NAME C(10) NULL; QTY I NULL; AMT Y NULL; WHEN T NULL; NOTE M NULL; '
                        'PRICE B; NUM N(8,2); DAY D; ID I',
                  dbf_type='vfp', codepage='cp850')
table.open(dbf.READ_WRITE)
table.append(('M\u00fcller', 42, decimal.Decimal('12.3456'), datetime.datetime(2026, 5, 6, 13, 14, 15, 123000),
              'erste Notiz', 1.5, 3.25, datetime.date(2026, 5, 6), 1))
table.append(('leer', dbf.Null, dbf.Null, dbf.Null, dbf.Null, -2.5, -1, None, 2))
table.close()

with open(path, 'r+b') as f:
    header = bytearray(f.read(32 * 16))
    header[0] = 0x31  # a table with an autoincrement field
    pos = 32
    while header[pos] != 0x0D:
        if header[pos:pos + 11].rstrip(b'\0') == b'ID':
            header[pos + 18] = 0x0C
            header[pos + 19:pos + 24] = struct.pack('<IB', 3, 1)
        pos += 32
    f.seek(0)
    f.write(header)
