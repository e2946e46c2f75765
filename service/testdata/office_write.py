"""Writes one office table the way the office application's own files are: dBase III, code page 850.

Usage: office_write.py <table.dbf> <field layout> [<record> ...]
The field layout as python3-dbf takes it ("AP04 C(12); AP07 N(5,0); AS11 D"); each record one
argument, its values in field order separated by tabs, in code page 850 bytes: numbers as text,
dates as YYYYMMDD, empty for a blank value. A record beginning with "*" is written and deleted.
"""
import datetime
import os
import sys

import dbf

path, layout = sys.argv[1], sys.argv[2]
types = [field.split()[1][0] for field in layout.split(';')]
table = dbf.Table(path, layout, dbf_type='db3', codepage='cp850')
table.open(dbf.READ_WRITE)
for argument in sys.argv[3:]:
    text = os.fsencode(argument).decode('cp850')
    deleted = text.startswith('*')
    values = text[1:].split('\t') if deleted else text.split('\t')
    record = []
    for kind, value in zip(types, values + [''] * (len(types) - len(values))):
        if kind == 'N':
            record.append((float(value) if '.' in value else int(value)) if value else 0)
        elif kind == 'D':
            record.append(datetime.date(int(value[:4]), int(value[4:6]), int(value[6:8])) if value else None)
        else:
            record.append(value)
    table.append(tuple(record))
    if deleted:
        dbf.delete(table[-1])
table.close()
