#!/usr/bin/env python3
"""Writes a large animated GIF for timing orvik-gifdump: 256 frames of
2048 x 2048 (a billion pixels in all), one global 256-colour table.

    python3 bench/recipes/big-animation.py OUT.gif [FRAMES [SIZE]]

Deterministic (the same bytes on every run) and quick: every row is one
colour, so its LZW codes are known without an encoder. After a clear code,
the literal C is followed by the codes of ever longer runs of C (the next
free code is always the previous string plus its own first index), then by
shorter runs already in the table until the row is full. Each row is 72
codes of 9 bits, 81 bytes, so rows are byte-aligned and one byte string per
colour serves every row of that colour. Row Y of frame F has colour
(Y / 8 + 3 F) mod 256. About 42 MB for the default size.
"""
import struct
import sys

CODE_SIZE = 8
CLEAR, END, FIRST_FREE = 256, 257, 258
WIDTH_BITS = 9


def pack(codes):
    bits = nbits = 0
    out = bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += WIDTH_BITS
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def row_codes(colour, width):
    """Clear, the literal, then runs: code FIRST_FREE + k stands for k + 2
    copies of the colour once it has been sent."""
    codes = [CLEAR, colour]
    done, run = 1, 2
    while done + run <= width and len(codes) < 62:
        codes.append(FIRST_FREE + run - 2)
        done += run
        run += 1
    longest = run - 1
    while done < width:
        left = width - done
        if left > longest:
            # Spread what is left so that the row ends on a whole byte.
            take = min(longest, max(2, left // 2))
        else:
            take = left
        if take == 1:
            codes.append(colour)
        else:
            codes.append(FIRST_FREE + take - 2)
        done += take
    return codes


def main():
    out = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 2048
    rows = {}
    for c in range(256):
        codes = row_codes(c, size)
        # Pad with the clear code, which a row starts with anyway, to a
        # multiple of 8 codes: whole bytes.
        while len(codes) % 8:
            codes.insert(0, CLEAR)
        rows[c] = pack(codes)
    palette = b"".join(bytes(((i * 37) & 255, (i * 101) & 255, (255 - i) & 255)) for i in range(256))
    with open(out, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF7, 0, 0) + palette)
        f.write(b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00")
        for n in range(frames):
            f.write(b"\x21\xF9\x04\x04\x04\x00\x00\x00")  # 40 ms, keep
            f.write(b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + bytes((CODE_SIZE,)))
            data = b"".join(rows[(y // 8 + 3 * n) % 256] for y in range(size)) + pack([END])
            for i in range(0, len(data), 255):
                chunk = data[i:i + 255]
                f.write(bytes((len(chunk),)) + chunk)
            f.write(b"\x00")
        f.write(b"\x3B")


if __name__ == "__main__":
    main()
