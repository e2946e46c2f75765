"""Writes a small Visual FoxPro table byte by byte, for the table engine's tests of null flags:
Visual FoxPro gives bits of _NullFlags only to the nullable fields, in field order, so that a field
that cannot be null ahead of them takes none (python3-dbf numbers them by field position instead).

Usage: vfp_nullbits.py <table.dbf>
Fields: NUM N(3) not nullable, CNT I nullable (bit 0), TXT C(5) nullable (bit 1), _NullFlags.
Records: 7, 5, null; 8, null, 'xyz'.
"""
import struct
import sys

fields = [(b'NUM', b'N', 3, 0), (b'CNT', b'I', 4, 0x02), (b'TXT', b'C', 5, 0x02), (b'_NullFlags', b'0', 1, 0x05)]
records = [b' ' + b'  7' + struct.pack('<i', 5) + b'     ' + bytes([0x02]),
           b' ' + b'  8' + struct.pack('<i', 0) + b'xyz  ' + bytes([0x01])]
header_length = 32 + 32 * len(fields) + 1 + 263
record_length = 1 + sum(f[2] for f in fields)
out = bytearray(struct.pack('<BBBBIHH', 0x30, 126, 5, 6, len(records), header_length, record_length))
out += bytes(16) + bytes([0, 0x02, 0, 0])
offset = 1
for name, kind, length, flags in fields:
    out += name.ljust(11, b'\0') + kind + struct.pack('<I', offset) + bytes([length, 0, flags]) + bytes(13)
    offset += length
out += b'\r' + bytes(263)
for r in records:
    assert len(r) == record_length
    out += r
out += b'\x1a'
with open(sys.argv[1], 'wb') as f:
    f.write(out)
