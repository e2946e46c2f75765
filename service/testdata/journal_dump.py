"""Dumps a send journal with python3-dbf, for the service's tests.

Usage: journal_dump.py <buchYYYY.dbf> [--all]
One line per live record: idnr|name|addr|file|info|port|form|type|date|time|user|memo, text without
trailing blanks, CR and LF in the memo written as \\r and \\n, the date as YYYYMMDD. Deleted records
are left out, or with --all written too, after a "*". The first line is the field list.
"""
import sys

import dbf


def text(v):
    if v is None:
        return ''
    if isinstance(v, bytes):
        v = v.decode('cp850')
    return str(v).rstrip(' ').replace('\\', '\\\\').replace('\r', '\\r').replace('\n', '\\n')


def main():
    every = '--all' in sys.argv[2:]
    table = dbf.Table(sys.argv[1], codepage='cp850')
    table.open(dbf.READ_ONLY)
    names = [n.lower() for n in table.field_names]
    out = [','.join(names)]
    for record in table:
        if dbf.is_deleted(record) and not every:
            continue
        values = []
        for name in names:
            v = record[name]
            if name == 'date':
                values.append(v.strftime('%Y%m%d') if v else '')
            elif isinstance(v, (int, float)) or type(v).__name__ == 'Decimal':
                values.append('%d' % int(v))
            else:
                values.append(text(v))
        out.append(('*' if dbf.is_deleted(record) else '') + '|'.join(values))
    table.close()
    sys.stdout.write('\n'.join(out) + '\n')


main()
