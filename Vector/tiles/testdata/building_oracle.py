#!/usr/bin/env python3
"""Expected building colours, computed apart from the kit for its building tests.

Single-precision steps are rounded through struct, as the kit computes them in float.
Prints the lit, stroke and premultiplied colours the tests hold as tables.
"""
import struct


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


LIGHTS = [((0.0, 0.0, 1.0), 1.08, 0.0), ((0.70710677, -0.70710677, 0.0), 0.9, 0.9)]


def brightness(n):
    s = f32(0.0)
    for d, front, back in LIGHTS:
        d = [f32(c) for c in d]
        dot = f32(f32(f32(d[0] * n[0]) + f32(d[1] * n[1])) + f32(d[2] * n[2]))
        s = f32(s + (f32(dot * f32(front)) if dot > 0 else f32(-dot * f32(back))))
    return f32(f32(0.7) + f32(f32(0.3) * s))


def lit(color, n):
    b = brightness(n)
    out = color & 0xFF000000
    for shift in (16, 8, 0):
        v = f32(((color >> shift) & 0xFF) * b)
        out |= (0 if v <= 0 else min(int(v), 255)) << shift
    return out


def fix_alpha(color):
    return min(color >> 24, 160) << 24 | (color & 0xFFFFFF)


def stroke(color):
    out = color & 0xFF000000
    for shift in (16, 8, 0):
        out |= (7 * ((color >> shift) & 0xFF) // 8) << shift
    return out


def premultiplied(color):
    a = f32(f32(color >> 24) / f32(255.0))
    ch = [int(f32(f32(((color >> s) & 0xFF) * a) + f32(0.5))) for s in (16, 8, 0)]
    return ch + [int(f32(f32(a * f32(255.0)) + f32(0.5)))]


if __name__ == '__main__':
    h = 0.70710677
    print('brightness roof %.6f' % brightness((0, 0, 1)))
    for n in [(h, -h, 0), (-h, h, 0), (h, h, 0), (1, 0, 0)]:
        print('brightness', n, '%.6f' % brightness(n))
    for c, n in [(0xA0C08040, (0, 0, 1)), (0xA0FF8000, (0, 0, 1)), (0xA0C08040, (h, -h, 0)),
                 (0xA0C08040, (h, h, 0)), (0xA0C08040, (1, 0, 0)), (0xA0C08040, (0, 1, 0))]:
        print('lit %08X %s -> %08X' % (c, n, lit(c, n)))
    for c in [0xFFC08040, 0x64C08040]:
        print('fix %08X -> %08X' % (c, fix_alpha(c)))
    for c in [0xA0C08040, 0xA0FFFFFF, 0x80070809]:
        print('stroke %08X -> %08X' % (c, stroke(c)))
    for c in [0x80FF0000, 0xA0C08040, 0xFF102030]:
        p = premultiplied(c)
        print('premultiplied %08X -> %s stroke %s' % (c, p, [7 * v // 8 for v in p[:3]] + p[3:]))
