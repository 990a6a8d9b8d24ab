#pragma once

// The baseline of the line extrusion benchmarks: the simplest extruder that still draws a wide
// line. Every point gets two float vertices, pushed sideways along the mitre of its two
// segments (its one segment at the ends), and every segment one quad of two triangles. No
// caps, no joins other than mitres, no distances, no packing: what a first attempt would do,
// so that the kit's extruders are measured against the same work done plainly.
//
// Header-only so that every extrusion benchmark of the bench program uses the very same code.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::bench {

struct NaiveLineVertex {
  float x, y;    // position
  float ex, ey;  // extrusion, in half widths
};

struct NaiveLineGeometry {
  std::vector<NaiveLineVertex> vertices;
  std::vector<uint32_t> indices;
};

// Extrudes one polyline of `count` points (x, y interleaved as int32) into `out`, appending.
// Returns the number of vertices appended.
inline size_t NaiveExtrudeLine(const int32_t* xy, size_t count, NaiveLineGeometry& out) {
  if (count < 2) return 0;
  const auto base = static_cast<uint32_t>(out.vertices.size());
  auto normal_of = [&](size_t a, size_t b, float& nx, float& ny) {
    const float dx = static_cast<float>(xy[2 * b] - xy[2 * a]);
    const float dy = static_cast<float>(xy[2 * b + 1] - xy[2 * a + 1]);
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
      nx = dy / length;
      ny = -dx / length;
    } else {
      nx = ny = 0;
    }
  };
  for (size_t i = 0; i < count; ++i) {
    float n1x, n1y, n2x, n2y;
    normal_of(i == 0 ? 0 : i - 1, i == 0 ? 1 : i, n1x, n1y);
    normal_of(i + 1 == count ? i - 1 : i, i + 1 == count ? i : i + 1, n2x, n2y);
    float mx = n1x + n2x, my = n1y + n2y;
    const float dot = 1.0f + n1x * n2x + n1y * n2y;
    if (dot > 1e-6f) {
      mx /= dot;
      my /= dot;
    } else {
      mx = n1x;
      my = n1y;
    }
    const auto x = static_cast<float>(xy[2 * i]);
    const auto y = static_cast<float>(xy[2 * i + 1]);
    out.vertices.push_back({x, y, mx, my});
    out.vertices.push_back({x, y, -mx, -my});
  }
  for (uint32_t s = 0; s + 1 < count; ++s) {
    const uint32_t v = base + 2 * s;
    out.indices.insert(out.indices.end(), {v, v + 1, v + 2, v + 2, v + 1, v + 3});
  }
  return 2 * count;
}

}  // namespace kvt::bench
