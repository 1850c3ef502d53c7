#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the program's icon, a green pharmacy cross on a white rounded square, and writes it as a
Windows .ico (32x32 and 16x16, 32-bit with alpha) to app/win/travix.ico. Run it again after
changing the drawing; the .ico is kept in the repository so the build needs no Python."""
import os
import struct

GREEN = (0x2E, 0x9E, 0x3F)   # the cross
DARK = (0x1B, 0x6B, 0x2A)    # its outline
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, n):
    """RGBA of pixel (x, y), y downwards, on an n x n icon."""
    s = n / 32.0
    r = 5 * s  # corner radius of the background square
    inside = True
    for cx, cy in ((r, r), (n - 1 - r, r), (r, n - 1 - r), (n - 1 - r, n - 1 - r)):
        if (x < r and cx == r or x > n - 1 - r and cx != r) and (y < r and cy == r or y > n - 1 - r and cy != r):
            inside = (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if not inside:
        return (0, 0, 0, 0)
    arm_lo, arm_hi = 11 * s, 21 * s - 1  # the cross's arms, 10/32 wide
    edge_lo, edge_hi = 4 * s, 28 * s - 1
    in_v = arm_lo <= x <= arm_hi and edge_lo <= y <= edge_hi
    in_h = arm_lo <= y <= arm_hi and edge_lo <= x <= edge_hi
    if in_v or in_h:
        border = not (
            (arm_lo + s <= x <= arm_hi - s and edge_lo + s <= y <= edge_hi - s)
            or (arm_lo + s <= y <= arm_hi - s and edge_lo + s <= x <= edge_hi - s))
        return DARK + (255,) if border and n >= 32 else GREEN + (255,)
    return WHITE + (255,)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            rows.append(struct.pack('BBBB', b, g, r, a))
    xor = b''.join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = bytearray()
    for y in range(n - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(n):
            if pixel(x, y, n)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        and_mask += row
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + bytes(and_mask)


def main():
    sizes = [32, 16]
    images = [image(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app', 'win', 'travix.ico')
    with open(target, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
