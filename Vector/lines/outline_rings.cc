#include "Vector/lines/outline_rings.h"

#include "Vector/base/stroke_vertex_emission.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/point2d.h"
#include "model/polyline/triangle_list_outlines.h"
#include "model/style/KVTModelFeatureStyle.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

OutlineRingsBuilder::OutlineRingsBuilder() = default;
OutlineRingsBuilder::OutlineRingsBuilder(OutlineRingsBuilder&&) noexcept = default;
OutlineRingsBuilder& OutlineRingsBuilder::operator=(OutlineRingsBuilder&&) noexcept = default;
OutlineRingsBuilder::~OutlineRingsBuilder() = default;

void OutlineRingsBuilder::AddArea(const model::IndexedTriangleList2D& triangles,
                                  const std::vector<uint16_t>& edges,
                                  const std::shared_ptr<KVTModelFeatureStyle>& style) {
  if (!model::AppendIndexedTriangleList2DOutline(triangles, edges, points_, ends_)) return;
  // Equal styles share a slot of the layer's style table whichever object stands for them: the
  // first of a row serves the row.
  const KVTModelFeatureStyle* previous = styles_.empty() ? nullptr : styles_.back().get();
  const bool same = !styles_.empty() && (previous == style.get() ||
                                         (previous != nullptr && style != nullptr &&
                                          previous->isEqualToModelFeatureStyle(style.get())));
  if (!same) styles_.push_back(style);
  areas_.push_back(
      {static_cast<uint32_t>(styles_.size() - 1), static_cast<uint32_t>(ends_.size())});
}

OutlineRings OutlineRingsBuilder::Take() {
  OutlineRings rings;
  rings.rings.reserve(ends_.size());
  uint32_t begin = 0;
  for (const uint32_t end : ends_) {
    rings.rings.push_back({begin, end});
    begin = end;
  }
  rings.areas = std::move(areas_);
  rings.styles = std::move(styles_);
  rings.points = std::make_shared<const std::vector<model::Point2D>>(std::move(points_));
  points_ = {};
  ends_.clear();
  areas_ = {};
  styles_ = {};
  return rings;
}

uint64_t OutlineRingVertexBudget(size_t points) {
  // An area's line has no caps, and its rings never continue one another; a stroke layer's
  // budget holds textured strokes (split joins) before it knows its textures.
  return StrokeVertexBudget(points, CapNone, CapNone, /*continues=*/false, /*split_joins=*/true)
      .vertices;
}

namespace {

using Ring = OutlineRings::Ring;

// The pieces of a ring too big for one layer, as the line splitter cuts a polyline: pieces of
// `per_piece` points sharing their end points, the count (from the budget's rate, with a
// margin) halved until every piece fits.
std::vector<Ring> CutRing(const Ring& ring, uint64_t limit) {
  const size_t n = ring.end - ring.begin;
  const uint64_t whole_budget = OutlineRingVertexBudget(n);
  size_t per_piece =
      std::max<size_t>(2, static_cast<size_t>(static_cast<double>(n) * static_cast<double>(limit) /
                                              static_cast<double>(whole_budget) * 0.9));
  while (true) {
    std::vector<Ring> cut;
    bool fits = true;
    for (size_t from = 0; from + 1 < n && fits;) {
      const size_t to = std::min(n - 1, from + per_piece - 1);
      fits = OutlineRingVertexBudget(to - from + 1) <= limit;
      cut.push_back(
          {ring.begin + static_cast<uint32_t>(from), ring.begin + static_cast<uint32_t>(to) + 1});
      from = to;
    }
    if (fits || per_piece <= 2) return cut;
    per_piece = std::max<size_t>(2, per_piece / 2);
  }
}

}  // namespace

std::vector<OutlineRings> SplitOutlineRingsIntoRuns(OutlineRings rings, uint64_t limit) {
  std::vector<OutlineRings> runs;
  // Mostly a collection fits one layer whole: it is that run as it is, without copying its
  // rings and styles into a run of their own.
  uint64_t total = 0;
  for (const OutlineRings::Ring& ring : rings.rings) {
    total += OutlineRingVertexBudget(ring.end - ring.begin);
  }
  if (total <= limit) {
    if (!rings.areas.empty()) runs.push_back(std::move(rings));
    return runs;
  }
  OutlineRings run;
  uint64_t used = 0;
  auto close_run = [&] {
    if (!run.areas.empty()) runs.push_back(std::move(run));
    run = OutlineRings{};
    used = 0;
  };
  // Every run views the collection's points.
  auto add = [&](uint32_t style, const Ring* first, const Ring* last) {
    if (run.points == nullptr) {
      run.points = rings.points;
      run.styles = rings.styles;
    }
    run.rings.insert(run.rings.end(), first, last);
    run.areas.push_back({style, static_cast<uint32_t>(run.rings.size())});
  };
  uint32_t ring_begin = 0;
  for (const OutlineRings::Area& area : rings.areas) {
    const Ring* first = rings.rings.data() + ring_begin;
    const Ring* last = rings.rings.data() + area.ring_end;
    ring_begin = area.ring_end;
    uint64_t need = 0;
    for (const Ring* ring = first; ring != last; ++ring) {
      need += OutlineRingVertexBudget(ring->end - ring->begin);
    }
    if (used + need <= limit) {
      add(area.style, first, last);
      used += need;
      continue;
    }
    close_run();
    if (need <= limit) {
      add(area.style, first, last);
      used = need;
      continue;
    }
    // Too big alone: a piece per ring, and rings too big alone in pieces; each piece draws as
    // a line of its own, so the pieces fill runs one after another.
    for (const Ring* ring = first; ring != last; ++ring) {
      const size_t n = ring->end - ring->begin;
      if (n < 2) continue;
      std::vector<Ring> pieces;
      if (OutlineRingVertexBudget(n) <= limit) {
        pieces.push_back(*ring);
      } else {
        pieces = CutRing(*ring, limit);
      }
      for (const Ring& piece : pieces) {
        const uint64_t piece_need = OutlineRingVertexBudget(piece.end - piece.begin);
        if (used + piece_need > limit && !run.areas.empty()) {
          close_run();
          used = piece_need;
        } else {
          used += piece_need;
        }
        add(area.style, &piece, &piece + 1);
      }
    }
  }
  close_run();
  return runs;
}

}  // namespace kvtcore::vector
