"""Dumps a Visual FoxPro table with an independent reader, for the table engine's tests.

Usage: vfp_dump.py dbfread|dbf <table.dbf>
One line per record, fields separated by '|': NULL for a null field (python3-dbf; dbfread does not
read null flags and shows the stored value), text without trailing blanks, numbers as Python prints
them, date-times to the millisecond. A last line "ID next=<n> step=<n>" shows the autoincrement
counter of the field ID.
"""
import datetime
import decimal
import struct
import sys


def fmt(v):
    if v is None or type(v).__name__ == 'NullType':
        return 'NULL'
    if isinstance(v, datetime.datetime):
        return v.strftime('%Y-%m-%d %H:%M:%S.') + '%03d' % (v.microsecond // 1000)
    if isinstance(v, datetime.date):
        return v.strftime('%Y-%m-%d')
    if isinstance(v, bytes):
        return v.hex()
    if isinstance(v, str):
        return v.rstrip(' ')
    if isinstance(v, decimal.Decimal):
        return str(v.quantize(decimal.Decimal('0.0001')))
    return repr(v)


def main():
    reader, path = sys.argv[1], sys.argv[2]
    rows = []
    if reader == 'dbfread':
        import dbfread
        for r in dbfread.DBF(path, encoding='cp850', char_decode_errors='strict'):
            rows.append([v for k, v in r.items() if k.upper() != '_NULLFLAGS'])
    elif reader == 'dbf':
        import dbf
        table = dbf.Table(path, codepage='cp850')
        table.open(dbf.READ_ONLY)
        for r in table:
            rows.append([r[i] for i in range(len(table.field_names))])
        table.close()
    else:
        sys.exit('unknown reader ' + reader)
    for values in rows:
        print('|'.join(fmt(v) for v in values))
    with open(path, 'rb') as f:
        header = f.read(32 * 16)
    pos = 32
    while header[pos] != 0x0D:
        if header[pos:pos + 11].rstrip(b'\0') == b'ID':
            nxt, step = struct.unpack('<IB', header[pos + 19:pos + 24])
            print('ID next=%d step=%d' % (nxt, step))
        pos += 32


main()
