"""Writes the table engine tests' sample table with python3-dbf.

Usage: dbf_write.py db3|fp <table.dbf>   (db3: DBT memo, fp: FoxPro FPT memo)
"""
import datetime
import sys

import dbf

kind, path = sys.argv[1], sys.argv[2]
table = dbf.Table(path, 'NAME C(20); QTY N(6,0); PRICE N(10,2); DAY D; OK L; NOTE M',
                  dbf_type=kind, codepage='cp850')
table.open(dbf.READ_WRITE)
table.append(('M\u00fcller', 5, 12.5, datetime.date(2026, 12, 14), True, 'Notiz \u00e4\u00f6\u00fc\r\nzweite Zeile'))
table.append(('Schmidt', -3, 0.25, None, False, ''))
table.append(('Weg', 1, 1, datetime.date(1999, 1, 31), False, 'gel\u00f6scht'))
dbf.delete(table[2])
table.close()
