"""Prints the numeric fields of a DBF table as an independent reader finds them, for the table
engine's tests.

Usage: dbf_numbers.py dbfread|dbf <table.dbf>
One line per live record, fields separated by '|': with dbfread the field's stored text as it lies
in the record (trailing and leading blanks kept), with python3-dbf the number it reads (repr).
"""
import sys


def main():
    reader, path = sys.argv[1], sys.argv[2]
    out = []
    if reader == 'dbfread':
        import dbfread
        for r in dbfread.DBF(path, raw=True):
            out.append('|'.join(v.decode('ascii') for v in r.values()))
    elif reader == 'dbf':
        import dbf
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        for r in table:
            out.append('|'.join(repr(r[i]) for i in range(len(table.field_names))))
        table.close()
    else:
        sys.exit('unknown reader ' + reader)
    sys.stdout.write(''.join(line + '\n' for line in out))


main()
