"""Dumps a table with python3-dbf, for the service's tests.

Usage: dbf_dump.py <file.dbf> [code page]   (default cp850)
The first line is the field list; then one line per live record, fields joined by '|': text without
trailing blanks (CR and LF written as \\r and \\n), numbers with their decimals, dates as YYYYMMDD.
Deleted records are left out.
"""
import sys

import dbf


def text(v, codepage):
    if v is None:
        return ''
    if isinstance(v, bytes):
        v = v.decode(codepage)
    return str(v).rstrip(' ').replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')


def main():
    codepage = sys.argv[2] if len(sys.argv) > 2 else 'cp850'
    table = dbf.Table(sys.argv[1], codepage=codepage)
    table.open(dbf.READ_ONLY)
    names = [n.lower() for n in table.field_names]
    out = [','.join(names)]
    for record in table:
        if dbf.is_deleted(record):
            continue
        values = []
        for name in names:
            info = table.field_info(name)
            v = record[name]
            kind = chr(info[0]) if isinstance(info[0], int) else str(info[0])
            if kind == 'D':
                values.append(v.strftime('%Y%m%d') if v else '')
            elif kind in ('N', 'F'):
                values.append('' if v is None else '%.*f' % (info[2], float(v)))
            else:
                values.append(text(v, codepage))
        out.append('|'.join(values))
    table.close()
    sys.stdout.write('\n'.join(out) + '\n')


main()
