"""Dumps a DBF table with an independent reader, for the table engine's tests.

Usage: dbf_dump.py dbfread|dbf <table.dbf>
One line per record: the live records in file order, then the deleted ones prefixed with '*'.
Fields are separated by '|': text in code page 850 without trailing blanks (backslash, CR and LF
written as \\\\, \\r and \\n), numbers with two
decimals, dates as YYYYMMDD (empty when blank), logicals as T or F.
"""
import datetime
import sys


def fmt(v):
    if v is None:
        return b''
    if isinstance(v, bool) or type(v).__name__ in ('Logical',):
        return b'T' if v else b'F'
    if isinstance(v, (int, float)) or type(v).__name__ == 'Decimal':
        return ('%.2f' % float(v)).encode()
    if isinstance(v, (datetime.date,)) or hasattr(v, 'strftime'):
        if not v:
            return b''
        return v.strftime('%Y%m%d').encode()
    if not isinstance(v, bytes):
        v = str(v).encode('cp850')
    return v.rstrip(b' ').replace(b'\\', b'\\\\').replace(b'\r', b'\\r').replace(b'\n', b'\\n')


def main():
    reader, path = sys.argv[1], sys.argv[2]
    live, deleted = [], []
    if reader == 'dbfread':
        import dbfread
        table = dbfread.DBF(path, encoding='cp850', char_decode_errors='strict')
        live = [list(r.values()) for r in table]
        deleted = [list(r.values()) for r in table.deleted]
    elif reader == 'dbf':
        import dbf
        table = dbf.Table(path, codepage='cp850')
        table.open(dbf.READ_ONLY)
        for r in table:
            values = [r[i] for i in range(len(table.field_names))]
            (deleted if dbf.is_deleted(r) else live).append(values)
        table.close()
    else:
        sys.exit('unknown reader ' + reader)
    out = sys.stdout.buffer
    for prefix, rows in ((b'', live), (b'*', deleted)):
        for values in rows:
            out.write(prefix + b'|'.join(fmt(v) for v in values) + b'\n')


main()
