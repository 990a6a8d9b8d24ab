"""The checks of the demo's panoramas: sky and horizon band, the sample's model, and the back
ends' agreement."""

import colorsys
import json
import math
import os
import sys

from demo_check_common import PANORAMA_EDGE, PANORAMA_ID, PANORAMA_SKY, check, near


def horizon_colour(bearing):
    """The sample's horizon band at a compass bearing."""
    r, g, b = colorsys.hsv_to_rgb(int(bearing % 360 // 30) / 12.0, 0.8, 0.9)
    return int(r * 255), int(g * 255), int(b * 255)


def horizon_bearings(heading, fov, width, height):
    """The compass bearing each column of a level pinhole camera sees on the horizon. The
    panorama camera's field of view spans the longer side of the view."""
    half = math.tan(math.radians(fov / 2))
    half_x = half if width > height else half * width / height
    return [(heading + math.degrees(math.atan((2 * (x + 0.5) / width - 1) * half_x))) % 360
            for x in range(width)]


def check_panorama(name, rows, info):
    """The sky across the view a tenth of the way down, and the horizon band left to right: each
    column shows the hue of the bearing a pinhole camera sees there, so that a mirrored or
    wrongly scaled view fails, not only a wrong heading."""
    width, height = info["panorama_size"]
    heading, pitch, fov = info["panorama_camera"]
    check(info.get("panorama") == PANORAMA_ID,
          f"{name}: the panorama shown is {info.get('panorama')}, not {PANORAMA_ID}")
    check(pitch == 0, f"{name}: the panorama camera's pitch is {pitch}, not level")
    low = [min(a, b) - 6 for a, b in zip(*PANORAMA_SKY)]
    high = [max(a, b) + 6 for a, b in zip(*PANORAMA_SKY)]
    # The left three quarters: the panorama's number stands in the sky straight ahead of it.
    not_sky = [(x, sky) for x in range(0, width * 3 // 4, 8)
               for sky in [rows[height // 10][x][:3]]
               if not (all(lo <= c <= hi for c, lo, hi in zip(sky, low, high)) and sky[2] > sky[0])]
    check(not not_sky, f"{name}: above the horizon {not_sky[:3]} is not the sample's sky")
    bearings = horizon_bearings(heading, fov, width, height)
    expected = [horizon_colour(b) for b in bearings]
    wrong, sectors = [], set()
    for x in range(width):
        # Columns within two pixels of a change of hue may take either side's colour.
        if expected[max(0, x - 2)] != expected[x] or expected[min(width - 1, x + 2)] != expected[x]:
            continue
        sectors.add(expected[x])
        pixel = rows[height // 2][x][:3]
        if not near(pixel, expected[x], 6):
            wrong.append((x, pixel, expected[x]))
    check(len(sectors) >= 3, f"{name}: the view spans {len(sectors)} hue sectors, too few to check")
    check(not wrong, f"{name}: the horizon differs from a level pinhole camera at heading "
          f"{heading} in {len(wrong)} columns, e.g. (column, seen, expected) {wrong[:3]}")


def panorama_model(info, data_dir):
    """The sample panorama as a pinhole camera at the demo's heading, pitch and field of view
    sees it: the colour of the full-size drawing (tools/gen_panorama_sample.py) that the ray
    through each pixel's centre meets, as rows of RGB."""
    sys.path.insert(0, os.path.join(os.path.dirname(data_dir), "tools"))
    import gen_panorama_sample as sample  # the drawing the service's tiles are cut from
    with open(os.path.join(data_dir, "mapserver", "panoramas.json"), encoding="utf-8") as f:
        pano = next(p for p in json.load(f)["panoramas"] if p["id"] == PANORAMA_ID)
    image_width, image_height = pano["width"], pano["height"]
    drawing = sample.draw(pano, image_width, image_height)
    width, height = info["panorama_size"]
    heading, pitch, fov = (math.radians(v) for v in info["panorama_camera"])
    # The field of view spans the longer side.
    half_x = math.tan(fov / 2) if width > height else math.tan(fov / 2) * width / height
    half_y = half_x * height / width
    forward = (math.sin(heading) * math.cos(pitch), math.cos(heading) * math.cos(pitch),
               math.sin(pitch))
    right = (math.cos(heading), -math.sin(heading), 0)
    up = (-math.sin(heading) * math.sin(pitch), -math.cos(heading) * math.sin(pitch),
          math.cos(pitch))
    rows = []
    for py in range(height):
        y = (1 - 2 * (py + 0.5) / height) * half_y
        row = []
        for px in range(width):
            x = (2 * (px + 0.5) / width - 1) * half_x
            east, north, upward = (f + x * r + y * u for f, r, u in zip(forward, right, up))
            bearing = math.degrees(math.atan2(east, north))
            zenith = math.degrees(math.atan2(math.hypot(east, north), upward))
            column = int(((bearing - pano["heading"]) / 360 + 0.5) % 1 * image_width)
            line = min(image_height - 1, int(zenith / 180 * image_height))
            row.append(tuple(drawing[line][3 * column:3 * column + 3]))
        rows.append(row)
    return rows


def overlay_mask(info, width, height):
    """True on the view's own controls (logo, copyright), a pixel wider each way."""
    mask = [[False] * width for _ in range(height)]
    for x, y, w, h in (info.get("panorama_overlays") or {}).values():
        for py in range(max(0, int(y) - 1), min(height, int(math.ceil(y + h)) + 1)):
            for px in range(max(0, int(x) - 1), min(width, int(math.ceil(x + w)) + 1)):
                mask[py][px] = True
    return mask


def check_panorama_model(name, rows, info, model):
    """Every pixel of the view but the controls shows what the pinhole model sees there, within
    6 per channel, away from the drawing's edges (where the tiles' filtering blends the two
    sides over a pixel or so: from the root tile it takes four, which fails). Nowhere, edges
    included, is a pixel left uncovered (the clear colour, black) or white where the drawing
    has no white."""
    width, height = info["panorama_size"]
    overlays = overlay_mask(info, width, height)
    check("logo" in (info.get("panorama_overlays") or {}) and
          "copyright" in (info.get("panorama_overlays") or {}),
          f"{name}: the demo printed no frames of the panorama's logo and copyright")
    near_edge = edge_mask((model,), width, height, 1)

    def white(p):
        return all(c >= 250 for c in p[:3])

    white_near = edge_mask(([[(255, 255, 255) if white(p) else (0, 0, 0) for p in row]
                             for row in model],), width, height, 2)
    wrong, uncovered, stray_white, compared = [], [], [], 0
    for y in range(height):
        for x in range(width):
            if overlays[y][x]:
                continue
            pixel, expected = rows[y][x], model[y][x]
            if max(pixel[:3]) <= 3:
                uncovered.append((x, y))
            if white(pixel) and not white(expected) and not white_near[y][x]:
                stray_white.append((x, y))
            if near_edge[y][x]:
                continue
            compared += 1
            if not near(pixel, expected, 6):
                wrong.append((x, y, pixel[:3], expected))
    check(compared > width * height * 3 // 4,
          f"{name}: only {compared} of {width * height} panorama pixels compared with the model")
    check(not uncovered, f"{name}: {len(uncovered)} panorama pixels left uncovered (black), "
          f"e.g. {uncovered[:5]}")
    check(not stray_white, f"{name}: {len(stray_white)} panorama pixels white where the sample "
          f"has no white, e.g. {stray_white[:5]}")
    check(not wrong, f"{name}: {len(wrong)} of {compared} panorama pixels differ from the pinhole "
          f"model of the sample, e.g. (x, y, seen, expected) {wrong[:3]}")


def edge_mask(pictures, width, height, margin):
    """True within `margin` pixels of a change of colour in any of the pictures."""
    edge = [[False] * width for _ in range(height)]
    for rows in pictures:
        for y in range(height):
            row, below = rows[y], rows[y + 1] if y + 1 < height else None
            for x in range(width):
                p = row[x]
                if (x + 1 < width and not near(p, row[x + 1][:3], PANORAMA_EDGE)) or \
                        (below is not None and not near(p, below[x][:3], PANORAMA_EDGE)):
                    edge[y][x] = True
    # Grown by the margin: first along rows, then along columns.
    grown = [[any(r[max(0, x - margin):x + margin + 2]) for x in range(width)] for r in edge]
    return [[any(grown[yy][x] for yy in range(max(0, y - margin), min(height, y + margin + 2)))
             for x in range(width)] for y in range(height)]


def check_panoramas_agree(gl, metal, width, height):
    """Within 2 per channel away from the edges of the drawing, where the back ends' filtering of
    the tiles may differ by a pixel."""
    masked = edge_mask((gl, metal), width, height, 2)
    differing = [(x, y) for y in range(height) for x in range(width)
                 if not masked[y][x] and not near(gl[y][x], metal[y][x][:3], 2)]
    compared = sum(1 for row in masked for m in row if not m)
    check(compared > width * height // 2,
          f"the panoramas have edges nearly everywhere ({compared} pixels left to compare)")
    check(not differing, f"GL and Metal panoramas differ by more than 2 at {len(differing)} of "
          f"{compared} pixels away from edges, e.g. " +
          ", ".join(f"{p}: {gl[p[1]][p[0]][:3]} / {metal[p[1]][p[0]][:3]}" for p in differing[:5]))


# How much more of the coastline one back end may paint solid than the other. Both fade a
# stroke's edges from the same mask, but GL widens thin lines by 1 point where Metal widens
# them by 0.75 at a 1.0667 times larger pixel size: GL's coastline is solid on about 1.2 times
# Metal's pixels. A stroke drawn without its faded edges is solid on about 1.8 times as many.
