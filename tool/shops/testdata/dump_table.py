"""Dumps fields of an office table with python3-dbf, for the shop imports' tests.

Usage: dump_table.py <table.dbf> FIELD [FIELD ...]
One line per live record in record order: the values joined by '|', text without trailing blanks,
numbers as Python prints them (whole numbers without a fraction), dates as YYYYMMDD, code page 850
written as UTF-8. Deleted records are left out.
"""
import sys

import dbf


def text(v):
    if v is None:
        return ''
    if isinstance(v, bytes):
        v = v.decode('cp850')
    if isinstance(v, float) and v == int(v):
        v = int(v)
    if hasattr(v, 'strftime'):
        return v.strftime('%Y%m%d')
    return str(v).rstrip(' ')


def main():
    table = dbf.Table(sys.argv[1], codepage='cp850')
    table.open(dbf.READ_ONLY)
    for record in table:
        if dbf.is_deleted(record):
            continue
        print('|'.join(text(record[name.lower()]) for name in sys.argv[2:]))
    table.close()


if __name__ == '__main__':
    main()
