#!/usr/bin/env python3
"""Makes the lossless decoder's test fixtures in OUT_DIR (the build tree).

Python draws each picture and writes it as a PNG (zlib), `cwebp` encodes it with the options
recorded below, and python cuts the VP8L chunk out of the RIFF container (the decoder under test
reads bare lossless bitstreams). Python is also the oracle of the expected bytes: the picture in
every packed layout, a crop, and `dwebp -resize` for a scaled decode.

Files per picture NAME: NAME.webp, NAME.vp8l, NAME.layout<N>.raw (N = 0..10), NAME.crop.raw,
NAME.scaled.raw; hand-built streams (python's bit writer) hand_built_NAME.vp8l. The manifest
`fixtures.txt` lists "NAME WIDTH HEIGHT", "crop NAME X Y W H", "scale NAME W H" and
"hand_built NAME STATUS" lines (STATUS: the DecodeStatus the decode must end with).

Whole files for the decoding interface (lossy, alpha, lossless, extended-format and animated
files from `cwebp`, `webpmux` and `img2webp`) are listed in `files.txt` as "file NAME"; for each
decoding CASE of ORACLE_CASES, NAME.CASE.raw holds what `dwebp` gives with the matching option
(pixel bytes only). Container faults are hand-built with python's struct: "container NAME
FEATURES_STATUS DECODE_STATUS" lines, files NAME.webp.

Usage: make_fixtures.py OUT_DIR            (the build's fixtures)
       make_fixtures.py --committed DIR    (the small committed fixtures and their SHA-256 list)
       make_fixtures.py --seeds FIXTURE_DIR CORPUS_DIR   (the lossless fuzzer's seeds)
       make_fixtures.py --decode-seeds FIXTURE_DIR CORPUS_DIR   (the decoding fuzzer's seeds)
"""

import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# cwebp options per picture; every one is lossless and keeps the colour of transparent pixels.
BASE_OPTIONS = ["-lossless", "-exact", "-quiet"]


def png_bytes(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def vp8l_chunk(webp):
    """The payload of the VP8L chunk of a RIFF WebP file."""
    riff, size, form = struct.unpack("<4sI4s", webp[:12])
    assert riff == b"RIFF" and form == b"WEBP", "not a WebP file"
    offset = 12
    while offset + 8 <= len(webp):
        kind, length = struct.unpack("<4sI", webp[offset:offset + 8])
        if kind == b"VP8L":
            return webp[offset + 8:offset + 8 + length]
        offset += 8 + length + (length & 1)
    raise ValueError("no VP8L chunk")


def read_pam(data):
    header_end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:header_end].split(b"\n")[1:-2])
    assert fields[b"TUPLTYPE"] == b"RGB_ALPHA"
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), data[header_end:]


class Lcg:
    """A small deterministic generator, so the pictures are the same on every machine."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def gradient(width, height):
    out = bytearray()
    for y in range(height):
        for x in range(width):
            alpha = 0 if x % 16 == 0 else 255 - ((x * 7 + y * 3) % 200)
            out += bytes(((x * 4) & 255, (y * 5) & 255, ((x + y) * 2) & 255, alpha))
    return bytes(out)


def palette_picture(width, height, colours, seed):
    rng = Lcg(seed)
    table = [bytes((rng.next(256), rng.next(256), rng.next(256), 255 if i % 3 else 128 + i % 100))
             for i in range(colours)]
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += table[(x * 7 + y * 13 + (x * y) // 5) % colours]
    # Every colour appears at least once.
    for i in range(min(colours, width * height)):
        out[4 * i:4 * i + 4] = table[i]
    return bytes(out)


def noisy_runs(width, height, colours, seed):
    """Repeating colours in short runs: the encoder's colour cache pays off here."""
    rng = Lcg(seed)
    table = [bytes((rng.next(256), rng.next(256), rng.next(256), 255)) for _ in range(colours)]
    out = bytearray()
    while len(out) < width * height * 4:
        out += table[rng.next(colours)] * (1 + rng.next(3))
    return bytes(out[:width * height * 4])


# name: (width, height, pixels, extra cwebp options)
PICTURES = {
    "gradient": (64, 48, lambda w, h: gradient(w, h), ["-z", "9"]),
    "gradient_fast": (33, 35, lambda w, h: gradient(w, h), ["-z", "0"]),
    "two_colours": (37, 21, lambda w, h: palette_picture(w, h, 2, 1), []),
    "four_colours": (30, 17, lambda w, h: palette_picture(w, h, 4, 2), []),
    "sixteen_colours": (40, 33, lambda w, h: palette_picture(w, h, 16, 3), []),
    "many_colours": (50, 50, lambda w, h: palette_picture(w, h, 256, 4), []),
    "noisy_runs": (100, 70, lambda w, h: noisy_runs(w, h, 700, 5), ["-z", "9"]),
}
CROPS = {"gradient": (5, 7, 30, 20), "two_colours": (3, 2, 17, 18)}
SCALES = {"gradient": (29, 0), "noisy_runs": (150, 90)}

# The committed fixtures: small, so their bytes sit in the repository.
COMMITTED = {
    "tiny_gradient": (16, 9, lambda w, h: gradient(w, h), []),
    "tiny_palette": (13, 5, lambda w, h: palette_picture(w, h, 3, 6), []),
}


class BitWriter:
    """Bits least significant first, as the lossless bitstream stores them."""

    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]
        return self

    def code(self, value, length):
        """A prefix code's bits go out most significant first."""
        self.bits += [(value >> i) & 1 for i in reversed(range(length))]
        return self

    def header(self, width, height, version=0):
        return self.put(0x2F, 8).put(width - 1, 14).put(height - 1, 14).put(0, 1).put(version, 3)

    def single_symbol_code(self, symbol):
        self.put(1, 1).put(0, 1)
        return self.put(0, 1).put(symbol, 1) if symbol < 2 else self.put(1, 1).put(symbol, 8)

    def green_code_of_two(self, length_symbol):
        """A green code (280 symbols) of literal 0 (bit 0) and one length symbol (bit 1), coded
        with a code-length code of the lengths 1 (bit 0) and the zero-run code 18 (bit 1)."""
        self.put(0, 1).put(0, 4)
        for length in (0, 1, 0, 1):  # code-length code lengths of 17, 18, 0 and 1
            self.put(length, 3)
        self.put(0, 1)  # no limit: lengths for all 280 symbols follow
        zeros_between = 256 + length_symbol - 1
        self.code(0, 1)  # symbol 0: length 1
        while zeros_between > 0:
            run = min(138, zeros_between)
            self.code(1, 1).put(run - 11, 7)
            zeros_between -= run
        self.code(0, 1)  # the length symbol: length 1
        self.code(1, 1).put(280 - 256 - length_symbol - 1 - 11, 7)
        return self

    def to_bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bit << i for i, bit in enumerate(padded[k:k + 8]))
                     for k in range(0, len(padded), 8))


def literal_then_copy(width, length_symbol, length_extra_bits, length_extra):
    """A width × 1 stream: one literal, then a backward copy at distance 1."""
    writer = BitWriter().header(width, 1).put(0, 1).put(0, 1).put(0, 1)
    writer.green_code_of_two(length_symbol)
    for symbol in (0x11, 0x22, 0xFF, 1):  # red, blue, alpha, distance symbol 1 (distance 1)
        writer.single_symbol_code(symbol)
    writer.code(0, 1)  # the literal
    writer.code(1, 1).put(length_extra, length_extra_bits)  # the copy
    # Spare zero bytes: dwebp refuses a stream whose last code ends this close to its end.
    return writer.put(0, 64).to_bytes()


def uniform_stream(width, height, cache_flag_and_bits=(0,)):
    writer = BitWriter().header(width, height).put(0, 1)
    writer.put(cache_flag_and_bits[0], 1)
    if cache_flag_and_bits[0]:
        writer.put(cache_flag_and_bits[1], 4)
    writer.put(0, 1)
    for symbol in (0x40, 0x30, 0x20, 0xFF, 0):
        writer.single_symbol_code(symbol)
    return writer.to_bytes()


# Hand-built streams: name -> (bytes, expected DecodeStatus).
def hand_built_streams(fixture_streams):
    two_subtract_green = (BitWriter().header(4, 4).put(1, 1).put(2, 2).put(1, 1).put(2, 2)
                          .put(0, 32).to_bytes())
    # The first pixel is a copy at distance 4 (distance code 1 at width 4): nothing to copy from.
    copy_first = BitWriter().header(4, 4).put(0, 1).put(0, 1).put(0, 1).green_code_of_two(0)
    for symbol in (0, 0, 0, 0):
        copy_first.single_symbol_code(symbol)
    copy_first.code(1, 1)
    gradient = fixture_streams["gradient"]
    return {
        "version_one": (BitWriter().header(4, 4, version=1).put(0, 32).to_bytes(), 3),
        "subtract_green_twice": (two_subtract_green, 3),
        "cache_bits_twelve": (uniform_stream(3, 2, (1, 12)), 3),
        "cache_bits_eleven": (uniform_stream(3, 2, (1, 11)), 0),
        "copy_before_first_pixel": (copy_first.put(0, 32).to_bytes(), 3),
        # Length symbol 11: 4 extra bits, (3 << 4) + 1 + 1 = 50 pixels; one more than the image
        # has left at width 50, exactly the rest at width 51.
        "copy_past_last_pixel": (literal_then_copy(50, 11, 4, 1), 3),
        "copy_of_fifty": (literal_then_copy(51, 11, 4, 1), 0),
        "truncated": (gradient[:len(gradient) // 2], 3),
        "empty_after_header": (BitWriter().header(4, 4).to_bytes()[:5], 3),
    }


def premultiply(c, a):
    return c * a // 255


def rgba4444_premultiply(byte0, byte1):
    alpha = byte1 & 0x0F
    scale = alpha * 0x1111

    def channel(nibble):
        return (nibble * 17 * scale) >> 16
    red, green, blue = channel(byte0 >> 4), channel(byte0 & 0x0F), channel(byte1 >> 4)
    return bytes(((red & 0xF0) | ((green >> 4) & 0x0F), (blue & 0xF0) | alpha))


def packed(rgba, layout):
    """The expected bytes of the packed PixelLayout `layout` (0..10)."""
    out = bytearray()
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        if layout in (7, 8, 9):
            r, g, b = premultiply(r, a), premultiply(g, a), premultiply(b, a)
        if layout == 0:
            out += bytes((r, g, b))
        elif layout in (1, 7):
            out += bytes((r, g, b, a))
        elif layout == 2:
            out += bytes((b, g, r))
        elif layout in (3, 8):
            out += bytes((b, g, r, a))
        elif layout in (4, 9):
            out += bytes((a, r, g, b))
        elif layout in (5, 10):
            pixel = bytes(((r & 0xF0) | (g >> 4), (b & 0xF0) | (a >> 4)))
            out += rgba4444_premultiply(*pixel) if layout == 10 else pixel
        elif layout == 6:
            out += bytes(((r & 0xF8) | (g >> 5), ((g << 3) & 0xE0) | (b >> 3)))
    return bytes(out)


def crop(rgba, width, x, y, w, h):
    return b"".join(rgba[((y + j) * width + x) * 4:((y + j) * width + x + w) * 4] for j in range(h))


def encode(name, width, height, pixels, options, workdir):
    png = os.path.join(workdir, name + ".png")
    webp = os.path.join(workdir, name + ".webp")
    with open(png, "wb") as f:
        f.write(png_bytes(width, height, pixels))
    subprocess.run(["cwebp"] + BASE_OPTIONS + options + [png, "-o", webp], check=True)
    with open(webp, "rb") as f:
        return f.read()


def make_build_fixtures(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    manifest = []
    for name, (width, height, draw, options) in PICTURES.items():
        pixels = draw(width, height)
        webp = encode(name, width, height, pixels, options, out_dir)
        with open(os.path.join(out_dir, name + ".vp8l"), "wb") as f:
            f.write(vp8l_chunk(webp))
        for layout in range(11):
            with open(os.path.join(out_dir, "%s.layout%d.raw" % (name, layout)), "wb") as f:
                f.write(packed(pixels, layout))
        manifest.append("%s %d %d" % (name, width, height))
        if name in CROPS:
            x, y, w, h = CROPS[name]
            with open(os.path.join(out_dir, name + ".crop.raw"), "wb") as f:
                f.write(crop(pixels, width, x, y, w, h))
            manifest.append("crop %s %d %d %d %d" % (name, x, y, w, h))
        if name in SCALES:
            w, h = SCALES[name]
            pam = os.path.join(out_dir, name + ".scaled.pam")
            subprocess.run(["dwebp", "-quiet", os.path.join(out_dir, name + ".webp"), "-resize",
                            str(w), str(h), "-pam", "-o", pam], check=True)
            with open(pam, "rb") as f:
                scaled_w, scaled_h, scaled = read_pam(f.read())
            with open(os.path.join(out_dir, name + ".scaled.raw"), "wb") as f:
                f.write(scaled)
            manifest.append("scale %s %d %d" % (name, scaled_w, scaled_h))
    streams = {}
    for name in PICTURES:
        with open(os.path.join(out_dir, name + ".vp8l"), "rb") as f:
            streams[name] = f.read()
    for name, (stream, status) in hand_built_streams(streams).items():
        with open(os.path.join(out_dir, "hand_built_%s.vp8l" % name), "wb") as f:
            f.write(stream)
        manifest.append("hand_built %s %d" % (name, status))
    with open(os.path.join(out_dir, "files.txt"), "w") as f:
        f.write("\n".join(make_oracle_fixtures(out_dir)) + "\n")
    with open(os.path.join(out_dir, "fixtures.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


# --- Whole files, checked byte for byte against dwebp.

def photo(width, height, seed, with_alpha):
    """Smooth shapes with grain, the kind of picture lossy coding is for; alpha ramps across."""
    rng = Lcg(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            v = int(128 + 60 * math.sin(x / 7.0) + 40 * math.cos(y / 5.0))
            alpha = (x * 255 // max(1, width - 1)) if with_alpha else 255
            out += bytes(((v + rng.next(40)) & 255, (x * 3 + y) & 255,
                          (255 - v + rng.next(20)) & 255, alpha))
    return bytes(out)


# name: (width, height, alpha, cwebp options)
LOSSY_FILES = {
    "lossy_q75": (100, 100, False, ["-q", "75"]),
    "lossy_q10_m0": (100, 100, False, ["-q", "10", "-m", "0"]),
    "lossy_q95_m6": (100, 100, False, ["-q", "95", "-m", "6"]),
    "lossy_segments1": (100, 100, False, ["-segments", "1"]),
    "lossy_f0": (100, 100, False, ["-f", "0"]),
    "lossy_f100_sharp7": (100, 100, False, ["-f", "100", "-sharpness", "7"]),
    "lossy_strong": (100, 100, False, ["-strong", "-f", "60"]),
    "lossy_nostrong": (100, 100, False, ["-nostrong", "-f", "60"]),
    "lossy_sns0": (100, 100, False, ["-sns", "0"]),
    "lossy_sns100_odd": (45, 31, False, ["-sns", "100"]),
    "alpha_raw": (37, 21, True, ["-alpha_method", "0"]),
    "alpha_none": (37, 21, True, ["-alpha_method", "1", "-alpha_filter", "none"]),
    "alpha_fast": (37, 21, True, ["-alpha_filter", "fast"]),
    "alpha_best": (37, 21, True, ["-alpha_filter", "best"]),
    "alpha_q50": (37, 21, True, ["-alpha_q", "50"]),
    "alpha_q10_best": (37, 21, True, ["-alpha_q", "10", "-alpha_filter", "best"]),
    "wide_alpha": (600, 40, True, ["-q", "80"]),
    "lossless_alpha": (37, 21, True, ["-lossless"]),
}
# case: (dwebp options, the output's bytes per pixel: 0 for Y, U and V planes)
ORACLE_CASES = {
    "rgb": (["-ppm"], 3),
    "rgba": (["-pam"], 4),
    "rgb_nofancy": (["-ppm", "-nofancy"], 3),
    "rgba_nofancy": (["-pam", "-nofancy"], 4),
    "yuv": (["-yuv"], 0),
    "crop": (["-pam", "-crop", "3", "5", "20", "11"], 4),
    "resize": (["-pam", "-resize", "17", "9"], 4),
    "flip": (["-pam", "-flip"], 4),
    "mt": (["-pam", "-mt"], 4),
    "dither": (["-pam", "-dither", "50"], 4),
    "alpha_dither": (["-pam", "-alpha_dither"], 4),
}


def dwebp_pixels(webp_path, options, bpp, workdir):
    out = os.path.join(workdir, "oracle.out")
    subprocess.run(["dwebp", "-quiet", webp_path] + options + ["-o", out], check=True)
    with open(out, "rb") as f:
        data = f.read()
    if bpp == 0:
        return data  # Y, U and V planes (then alpha, when the file has it)
    header_end = data.index(b"ENDHDR\n") + 7 if data.startswith(b"P7") else None
    if header_end is None:  # PPM: three header lines
        lines = data.split(b"\n", 3)
        return lines[3]
    return data[header_end:]


def riff(chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")


def vp8x(flags, width, height):
    return chunk(b"VP8X", struct.pack("<I", flags) + struct.pack("<I", width - 1)[:3] +
                 struct.pack("<I", height - 1)[:3])


def chunks_of(webp):
    out = []
    offset = 12
    while offset + 8 <= len(webp):
        tag, length = struct.unpack("<4sI", webp[offset:offset + 8])
        out.append((tag, webp[offset + 8:offset + 8 + length]))
        offset += 8 + length + (length & 1)
    return out


def container_faults(files):
    """name -> (bytes, status of the features query, status of WebPDecode)."""
    lossy = files["lossy_q75"]
    alpha = files["alpha_fast"]
    vp8_payload = dict(chunks_of(lossy))[b"VP8 "]
    alpha_chunks = chunks_of(alpha)
    alph = dict(alpha_chunks)[b"ALPH"]
    alpha_vp8 = dict(alpha_chunks)[b"VP8 "]

    def with_riff_size(data, size):
        return data[:4] + struct.pack("<I", size) + data[8:]
    corrupt_alph = bytearray(alph)
    corrupt_alph[1:] = bytes(len(alph) - 1)  # a lossless stream of zero bits
    return {
        "riff_size_11": (with_riff_size(lossy, 11), 3, 3),
        "riff_size_too_large": (with_riff_size(lossy, 0xFFFFFFF7), 3, 3),
        "riff_size_beyond_input": (with_riff_size(lossy, 0xFFFFFFF6), 0, 7),
        "image_chunk_beyond_riff": (lossy[:16] + struct.pack("<I", len(lossy) - 12 - 8 + 1) +
                                    lossy[20:], 3, 3),
        "vp8x_65536_square": (riff([vp8x(0x02, 65536, 65536)]) + bytes(8), 3, 3),
        "vp8x_65535_by_65536_animated": (riff([vp8x(0x02, 65535, 65536)]), 0, 4),
        "vp8x_size_12": (riff([chunk(b"VP8X", bytes(12))]), 3, 3),
        "vp8x_without_riff": (vp8x(0, 37, 21) + chunk(b"VP8 ", alpha_vp8), 3, 3),
        "iccp_then_alph": (riff([vp8x(0x20, 37, 21), chunk(b"ICCP", b"profile"),
                                 chunk(b"ALPH", alph), chunk(b"VP8 ", alpha_vp8)]), 0, 0),
        "odd_chunk_padded": (riff([vp8x(0x10, 37, 21), chunk(b"ABCD", b"odd"),
                                   chunk(b"ALPH", alph), chunk(b"VP8 ", alpha_vp8)]), 0, 0),
        "canvas_disagrees": (riff([vp8x(0x10, 37, 22), chunk(b"ALPH", alph),
                                   chunk(b"VP8 ", alpha_vp8)]), 3, 3),
        "corrupt_alpha": (riff([vp8x(0x10, 37, 21), chunk(b"ALPH", bytes(corrupt_alph)),
                                chunk(b"VP8 ", alpha_vp8)]), 0, 3),
        "bare_bitstream": (vp8_payload, 0, 0),
        "bare_chunk": (chunk(b"VP8 ", vp8_payload), 0, 0),
        "truncated_in_payload": (lossy[:len(lossy) // 2], 0, 7),
        "truncated_in_optional_chunk": (riff([vp8x(0x10, 37, 21), chunk(b"ICCP", bytes(40))])[:40],
                                        0, 7),
        "eleven_bytes": (lossy[:11], 7, 3),
        "truncated_header": (lossy[:12 + 8 + 3], 7, 3),
    }


def make_oracle_fixtures(out_dir):
    manifest = []
    files = {}
    with tempfile.TemporaryDirectory() as workdir:
        for name, (width, height, with_alpha, options) in LOSSY_FILES.items():
            png = os.path.join(workdir, name + ".png")
            with open(png, "wb") as f:
                f.write(png_bytes(width, height, photo(width, height, len(name), with_alpha)))
            webp = os.path.join(out_dir, name + ".webp")
            subprocess.run(["cwebp", "-quiet"] + options + [png, "-o", webp], check=True)
            with open(webp, "rb") as f:
                files[name] = f.read()
        # Extended files: an ICC profile and metadata set with webpmux, an animation.
        base = os.path.join(out_dir, "alpha_fast.webp")
        icc = os.path.join(workdir, "profile.icc")
        with open(icc, "wb") as f:
            f.write(b"an ICC profile stands here" * 3)
        subprocess.run(["webpmux", "-set", "icc", icc, base, "-o",
                        os.path.join(out_dir, "with_icc.webp")], check=True, capture_output=True)
        xmp = os.path.join(workdir, "meta.xmp")
        with open(xmp, "wb") as f:
            f.write(b"<x:xmpmeta>odd</x:xmpmeta>")
        subprocess.run(["webpmux", "-set", "xmp", xmp, os.path.join(out_dir, "lossy_q75.webp"),
                        "-o", os.path.join(out_dir, "with_xmp.webp")], check=True,
                       capture_output=True)
        frames = []
        for i in range(2):
            frame = os.path.join(workdir, "frame%d.png" % i)
            with open(frame, "wb") as f:
                f.write(png_bytes(16, 16, photo(16, 16, i + 1, True)))
            frames.append(frame)
        subprocess.run(["img2webp", "-lossy"] + frames + ["-o",
                        os.path.join(out_dir, "animation.webp")], check=True,
                       capture_output=True)
        for name in ("with_icc", "with_xmp"):
            with open(os.path.join(out_dir, name + ".webp"), "rb") as f:
                files[name] = f.read()
        for name in files:
            manifest.append("file %s" % name)
            webp = os.path.join(out_dir, name + ".webp")
            for case, (options, bpp) in ORACLE_CASES.items():
                pixels = dwebp_pixels(webp, options, bpp, workdir)
                with open(os.path.join(out_dir, "%s.%s.raw" % (name, case)), "wb") as f:
                    f.write(pixels)
        manifest.append("animation animation")
    for name, (data, features_status, decode_status) in container_faults(files).items():
        with open(os.path.join(out_dir, name + ".webp"), "wb") as f:
            f.write(data)
        manifest.append("container %s %d %d" % (name, features_status, decode_status))
    return manifest


def make_fuzz_seeds(committed_dir, out_dir):
    """The lossless fuzzer's seeds: fixtures behind the fuzzer's 8 option bytes (layout, flags,
    crop x, y, w, h, scaled w, h)."""
    def committed(name):
        with open(os.path.join(committed_dir, name + ".vp8l"), "rb") as f:
            return f.read()
    seeds = {
        "tiny_gradient_rgba": (bytes([1, 0, 0, 0, 0, 0, 0, 0]), committed("tiny_gradient")),
        "tiny_gradient_crop_scale_flip": (bytes([7, 7, 3, 2, 9, 4, 11, 0]),
                                          committed("tiny_gradient")),
        "tiny_palette_yuva": (bytes([12, 2, 0, 0, 0, 0, 26, 10]), committed("tiny_palette")),
        "tiny_palette_rgb565_crop": (bytes([6, 1, 1, 1, 5, 2, 0, 0]), committed("tiny_palette")),
        "copy_of_fifty": (bytes(8), literal_then_copy(51, 11, 4, 1)),
        "cache_bits_eleven": (bytes([3, 0, 0, 0, 0, 0, 0, 0]), uniform_stream(3, 2, (1, 11))),
    }
    for name, (options, stream) in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(options + stream)


def make_decode_seeds(committed_dir, out_dir):
    """The decoding fuzzer's seeds: small files behind its 10 option bytes (layout, flags, crop
    x, y, w, h, scaled w, h, dithering, alpha dithering)."""
    with open(os.path.join(committed_dir, "tiny_gradient.vp8l"), "rb") as f:
        bare_lossless = f.read()
    files = {}
    with tempfile.TemporaryDirectory() as workdir:
        for name, (width, height, with_alpha, options) in {
            "lossy": (16, 9, False, ["-q", "50"]),
            "alpha_lossless_filtered": (13, 5, True, ["-alpha_filter", "best"]),
            "alpha_raw_reduced": (13, 5, True, ["-alpha_method", "0", "-alpha_q", "50"]),
            "alpha_reduced": (20, 12, True, ["-alpha_q", "30", "-sns", "0", "-f", "30"]),
            "wide": (520, 16, False, ["-q", "40", "-nostrong"]),
        }.items():
            png = os.path.join(workdir, name + ".png")
            with open(png, "wb") as f:
                f.write(png_bytes(width, height, photo(width, height, 7, with_alpha)))
            webp = os.path.join(workdir, name + ".webp")
            subprocess.run(["cwebp", "-quiet"] + options + [png, "-o", webp], check=True)
            with open(webp, "rb") as f:
                files[name] = f.read()
    seeds = {
        "lossy_rgb": (bytes([0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), files["lossy"]),
        "lossy_yuv_crop_dither": (bytes([11, 1, 3, 2, 9, 4, 0, 0, 50, 0]), files["lossy"]),
        "lossy_rgba4444_scale_flip_nofancy": (bytes([5, 0x16, 0, 0, 0, 0, 7, 0, 0, 0]),
                                              files["lossy"]),
        "alpha_rgba_premultiplied": (bytes([7, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
                                     files["alpha_lossless_filtered"]),
        "alpha_raw_yuva_alpha_dither": (bytes([12, 0, 0, 0, 0, 0, 0, 0, 0, 80]),
                                        files["alpha_raw_reduced"]),
        "alpha_reduced_argb_crop": (bytes([4, 0x21, 2, 3, 11, 6, 0, 0, 0, 100]),
                                    files["alpha_reduced"]),
        "wide_threads_dither": (bytes([1, 0x08, 0, 0, 0, 0, 0, 0, 100, 0]), files["wide"]),
        "bare_lossless_bgra": (bytes([3, 0, 0, 0, 0, 0, 0, 0, 0, 0]), bare_lossless),
    }
    for name, (options, data) in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(options + data)


def make_committed_fixtures(out_dir):
    lines = []
    with tempfile.TemporaryDirectory() as workdir:
        for name, (width, height, draw, options) in COMMITTED.items():
            pixels = draw(width, height)
            webp = encode(name, width, height, pixels, options, workdir)
            with open(os.path.join(out_dir, name + ".vp8l"), "wb") as f:
                f.write(vp8l_chunk(webp))
            lines.append("%s %d %d %s" % (name, width, height, hashlib.sha256(pixels).hexdigest()))
    with open(os.path.join(out_dir, "expected_rgba.sha256"), "w") as f:
        f.write("# NAME WIDTH HEIGHT SHA-256 of the RGBA pixels cwebp was given\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--decode-seeds":
        make_decode_seeds(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "--seeds":
        make_fuzz_seeds(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "--committed":
        make_committed_fixtures(sys.argv[2])
    elif len(sys.argv) == 2:
        make_build_fixtures(sys.argv[1])
    else:
        sys.exit(__doc__)
