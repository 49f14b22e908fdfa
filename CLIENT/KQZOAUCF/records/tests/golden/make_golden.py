#!/usr/bin/env python3
"""Writes the golden settings records byte by byte from the stored format's
offsets, independently of the codec that the tests compare against them.
The values are those of the tests' sample user (records_test.cpp, store_test.cpp).
Run it only when the format itself changes; its output is committed."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def text(buf, off, width, s):
    b = s.encode()
    assert len(b) < width
    buf[off:off + len(b)] = b


def u16(buf, off, v):
    struct.pack_into('<H', buf, off, v)


def u32(buf, off, v):
    struct.pack_into('<I', buf, off, v)


def s32(buf, off, v):
    struct.pack_into('<i', buf, off, v)


def f32(buf, off, v):
    struct.pack_into('<f', buf, off, v)


def main_rec():
    r = bytearray(4497)
    text(r, 0, 17, 'ABCDEFGHIJKLMNOP')
    u32(r, 17, 1)
    u32(r, 21, 1)
    u32(r, 25, 1)
    for off, base in ((29, 0x00), (37, 0x10), (1856, 0x20)):
        u16(r, off, 0x0102 + base * 0x101)
        u32(r, off + 2, 0x03040506 + base * 0x1010101)
        u16(r, off + 6, 0x0708 + base * 0x101)
    for i in range(51):
        w = 45 + 35 * i
        r[w + 30] = 1
    w = 45 + 35 * 7
    r[w + 0] = 7
    r[w + 1] = 2
    u32(r, w + 2, 0x0B)
    f32(r, w + 6, 0.5)     # height
    f32(r, w + 10, 0.25)   # width
    f32(r, w + 14, 0.125)  # horizontal
    f32(r, w + 18, 0.75)   # vertical
    u32(r, w + 22, 3)
    u32(r, w + 26, 0x1234)
    r[w + 30] = 0
    u32(r, w + 31, 0x40)
    u32(r, 1832, 1)
    u16(r, 1836, 1)
    u16(r, 1840, 5)
    u32(r, 1864, 1)
    u32(r, 1868, 1)
    text(r, 1872, 256, 'POP DEFAULT')
    for k, s in enumerate(('search z', 'list z', 'folder z', 'document z', 'work z')):
        text(r, 2128 + 301 * k, 301, s)
    text(r, 3633, 17, 'SCANNERBASKET001')
    text(r, 3650, 17, 'IMPORTBASKET0001')
    p = 3667
    for i in range(14):
        u32(r, p + 4 * i, (i + 1) % 2)
    u16(r, p + 56, 3)
    u16(r, p + 58, 1)
    u16(r, p + 60, 9)
    s = 3729
    s32(r, s, -2)
    u32(r, s + 4, 1)
    u32(r, s + 8, 0)
    text(r, s + 12, 80, 'Scan basket')
    text(r, s + 92, 256, 'Scanned letters')
    i = 4077
    u32(r, i, 1)
    u32(r, i + 4, 1)
    s32(r, i + 8, 7)
    u32(r, i + 12, 1)
    text(r, i + 16, 17, 'IMPBASKETID00001')
    text(r, i + 33, 300, '/home/clerk/import')
    u16(r, 4414, 20)
    u16(r, 4420, 10)
    u32(r, 4422, 1)
    u16(r, 4426, 4)
    m = 4428
    u32(r, m, 1)
    u16(r, m + 4, 2)
    u32(r, m + 6, 1)
    u32(r, m + 10, 0)
    u32(r, m + 14, 1)
    m = 4446
    u32(r, m, 1)
    u16(r, m + 4, 2)
    s32(r, m + 6, 9)
    u32(r, m + 10, 1)
    text(r, m + 14, 17, 'RCVBASKETID00001')
    u32(r, m + 31, 1)
    u32(r, m + 35, 0)
    return r


def class_data():
    r = bytearray(2 * 307)
    u16(r, 0, 4)
    u16(r, 2, 6)
    text(r, 4, 301, 'A-1,A-2')
    u16(r, 305, 1)
    u16(r, 307, 9)
    return r


def view_data():
    r = bytearray(2 * 309)
    u16(r, 0, 12)
    text(r, 2, 301, 'layout 12')
    u16(r, 303, 3)
    u16(r, 305, 1)
    u16(r, 307, 1)
    u16(r, 309, 30)
    return r


def attribute_data():
    r = bytearray(2 * 14)
    u16(r, 0, 26)
    u16(r, 6, 6)
    u16(r, 12, 1)
    u16(r, 14, 300)
    u16(r, 20, 2)
    return r


for name, data in (('main_rec.bin', main_rec()), ('class_data.bin', class_data()),
                   ('view_data.bin', view_data()), ('attribute_data.bin', attribute_data())):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
