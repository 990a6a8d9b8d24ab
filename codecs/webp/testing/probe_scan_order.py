#!/usr/bin/env python3
"""Derives the coefficient scan order of lossy frames (kZigzag in lossy_tables.cc) by asking
Debian's dwebp, run as a black box.

For each coding position k, python builds a 16 × 16 key frame: one macroblock of 4x4 prediction,
every sub-block in DC mode, quantizer index 0 (factor 4), no loop filter, and a first Y block that
holds zeros up to position k, a magnitude of 20 there, then the end of the block; every other block
ends at once. dwebp decodes it to raw planes; the prediction of the top-left block is 128, so the
decoded block minus 128 is the inverse transform of one coefficient, which matches exactly one
raster position. Prints the 16 raster positions in coding order and checks them against the table.

Usage: probe_scan_order.py
"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def c_array(name):
    """A constant table of lossy_tables.cc as nested lists."""
    with open(os.path.join(HERE, "..", "lossy_tables.cc")) as f:
        source = f.read()
    body = re.search(name + r"[^=]*=\s*(\{.*?\});", source, re.S).group(1)
    return json.loads(body.replace("{", "[").replace("}", "]"))


COEFF_PROBS = c_array("kCoeffsProba0")
UPDATE_PROBS = c_array("kCoeffsUpdateProba")
BMODE_PROBS = c_array("kBModesProba")
BANDS = c_array("kBandOfPosition")
SCAN = c_array("kZigzag")


class BoolEncoder:
    def __init__(self):
        self.out = bytearray()
        self.range, self.bottom, self.bit_count = 255, 0, 24

    def carry(self):
        i = len(self.out) - 1
        while i >= 0 and self.out[i] == 255:
            self.out[i] = 0
            i -= 1
        self.out[i] += 1

    def put(self, bit, prob=128):
        split = 1 + (((self.range - 1) * prob) >> 8)
        if bit:
            self.bottom += split
            self.range -= split
        else:
            self.range = split
        while self.range < 128:
            self.range <<= 1
            if self.bottom & (1 << 31):
                self.carry()
            self.bottom = (self.bottom << 1) & 0xFFFFFFFF
            self.bit_count -= 1
            if self.bit_count == 0:
                self.out.append(self.bottom >> 24)
                self.bottom &= 0xFFFFFF
                self.bit_count = 8

    def literal(self, value, bits):
        for i in reversed(range(bits)):
            self.put((value >> i) & 1)

    def finish(self):
        for _ in range(32):
            self.put(0)
        return bytes(self.out)


def frame(position):
    header = BoolEncoder()
    header.literal(0, 2)  # colour space, clamping
    header.literal(0, 1)  # no segmentation
    header.literal(0, 1 + 6 + 3 + 1)  # filter type, level 0, sharpness, no deltas
    header.literal(0, 2)  # one token partition
    header.literal(0, 7 + 5)  # quantizer index 0, no deltas
    header.literal(0, 1)  # probabilities not kept
    for t in range(4):
        for b in range(8):
            for c in range(3):
                for p in range(11):
                    header.put(0, UPDATE_PROBS[t][b][c][p])
    header.literal(0, 1)  # no skip flags
    header.put(0, 145)  # 4x4 prediction
    for _ in range(16):
        header.put(0, BMODE_PROBS[0][0][0])  # DC, with DC all around
    header.put(0, 142)  # chroma DC
    partition0 = header.finish()

    tokens = BoolEncoder()
    probs = COEFF_PROBS[3]  # Y blocks without a second-order block
    after_zero = False
    for n in range(position):
        p = probs[BANDS[n]][0]
        if not after_zero:
            tokens.put(1, p[0])
        tokens.put(0, p[1])
        after_zero = True
    p = probs[BANDS[position]][0]
    if not after_zero:
        tokens.put(1, p[0])
    for bit, node in ((1, 1), (1, 2), (1, 3), (1, 6), (0, 8), (1, 9)):  # category 4: 19 to 34
        tokens.put(bit, p[node])
    for bit, prob in zip((0, 0, 0, 1), (176, 155, 140, 135)):  # 19 + 1
        tokens.put(bit, prob)
    tokens.put(0, 128)  # positive
    if position < 15:
        tokens.put(0, probs[BANDS[position + 1]][2][0])
    for block in range(1, 16):  # the neighbours of block 0 see one non-empty block
        context = 1 if block in (1, 4) else 0
        tokens.put(0, probs[0][context][0])
    for _ in range(8):
        tokens.put(0, COEFF_PROBS[2][0][0][0])
    payload = (struct.pack("<I", len(partition0) << 5 | 1 << 4)[:3] + b"\x9d\x01\x2a" +
               struct.pack("<HH", 16, 16) + partition0 + tokens.finish())
    if len(payload) & 1:
        payload += b"\0"
    chunk = b"VP8 " + struct.pack("<I", len(payload)) + payload
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def inverse_transform(coefficients):
    def mul1(x):
        return x + ((x * 20091) >> 16)

    def mul2(x):
        return (x * 35468) >> 16

    tmp = [0] * 16
    for c in range(4):
        x0, x1, x2, x3 = (coefficients[c + 4 * r] for r in range(4))
        a, b = x0 + x2, x0 - x2
        g, h = mul2(x1) - mul1(x3), mul1(x1) + mul2(x3)
        tmp[c], tmp[4 + c], tmp[8 + c], tmp[12 + c] = a + h, b + g, b - g, a - h
    out = [0] * 16
    for r in range(4):
        y0, y1, y2, y3 = tmp[4 * r:4 * r + 4]
        a, b = y0 + y2, y0 - y2
        g, h = mul2(y1) - mul1(y3), mul1(y1) + mul2(y3)
        out[4 * r:4 * r + 4] = [(a + h + 4) >> 3, (b + g + 4) >> 3, (b - g + 4) >> 3,
                                (a - h + 4) >> 3]
    return out


def main():
    patterns = {}
    for raster in range(16):
        coefficients = [0] * 16
        coefficients[raster] = 20 * 4
        patterns[tuple(inverse_transform(coefficients))] = raster
    assert len(patterns) == 16, "every raster position gives its own residue"
    order = []
    with tempfile.TemporaryDirectory() as workdir:
        for k in range(16):
            webp = os.path.join(workdir, "probe.webp")
            with open(webp, "wb") as f:
                f.write(frame(k))
            planes = os.path.join(workdir, "probe.yuv")
            subprocess.run(["dwebp", "-quiet", webp, "-yuv", "-o", planes], check=True)
            with open(planes, "rb") as f:
                luma = f.read()[:256]
            residue = tuple(luma[16 * r + c] - 128 for r in range(4) for c in range(4))
            order.append(patterns[residue])
    print(order)
    if order != SCAN:
        sys.exit("the table in lossy_tables.cc differs from what dwebp decodes")


if __name__ == "__main__":
    main()
