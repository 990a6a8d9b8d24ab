// GLStrokeLayer::LineRecords (declared in gl_stroke_layer.h): what a layer's build reads of its
// lines, one record per line, with each line's budgets, and how a layer records its lines or
// its outline rings. Apart from the layer (gl_stroke_layer.cc): the records are read by the
// stroke layer group too, before any layer exists, and are one idea of their own.

#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace kvtcore::vector {

uint64_t GLStrokeLayer::LineVertexBudget(std::span<const std::shared_ptr<KVTLine>> run,
                                         size_t index) {
  const KVTLine& line = *run[index];
  const auto* markup = dynamic_cast<const KVTMarkupLine*>(&line);
  const bool continues = index > 0 && markup != nullptr && markup->connectToPrevious();
  uint64_t vertices = 0;
  const KVTPolylines& polylines = line.lines();
  for (size_t k = 0; k < polylines.size(); ++k) {
    if (polylines[k] == nullptr) continue;
    vertices += StrokeVertexBudget(polylines[k]->numberOfVertices(), line.startCap(), line.endCap(),
                                   continues && k == 0, /*split_joins=*/true)
                    .vertices;
  }
  return vertices;
}

namespace {

// Adds a polyline of `record` with its budget where it continues no line.
[[gnu::always_inline]] inline void
AddPolyline(GLStrokeLayer::LineRecords::Line& record,
            std::vector<GLStrokeLayer::LineRecords::Polyline>& polylines,
            const model::Point2D* begin, const model::Point2D* end, bool first, bool last) {
  polylines.push_back({begin, end, first, last});
  const auto count = static_cast<size_t>(end - begin);
  const StrokeBudget split = StrokeVertexBudget(count, record.start_cap, record.end_cap,
                                                /*continues=*/false, /*split_joins=*/true);
  record.vertices += split.vertices;
  record.indices += split.indices;
  record.plain_vertices += StrokeVertexBudget(count, record.start_cap, record.end_cap,
                                              /*continues=*/false, /*split_joins=*/false)
                               .vertices;
}

}  // namespace

void GLStrokeLayer::LineRecords::Append(const KVTLine& line) {
  Line& record = lines.emplace_back();
  record.line = &line;
  record.markup = dynamic_cast<const KVTMarkupLine*>(&line);
  record.connects = record.markup != nullptr && record.markup->connectToPrevious();
  // Made in place: the key is written a member at a time, and a copy read it back in wider
  // loads than those writes, which the processor cannot serve from them (a stall per line).
  ::new (&record.style) KVTFeatureStyleKey(line.styleKey());
  record.start_cap = line.startCap();
  record.end_cap = line.endCap();
  record.miter_joins = line.jointShape() == 1;
  record.first_polyline = static_cast<uint32_t>(polylines.size());
  const KVTPolylines& list = line.lines();
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k] == nullptr) continue;
    const std::vector<model::Point2D>& points = list[k]->vertices();
    AddPolyline(record, polylines, points.data(), points.data() + points.size(), k == 0,
                k + 1 == list.size());
  }
  record.end_polyline = static_cast<uint32_t>(polylines.size());
}

void GLStrokeLayer::LineRecords::AppendFrom(const LineRecords& other, size_t first, size_t end) {
  if (first >= end) return;
  const uint32_t from = other.lines[first].first_polyline;
  const uint32_t to = other.lines[end - 1].end_polyline;
  // Polyline positions move by the same amount for every line of the range.
  const auto shift = static_cast<uint32_t>(polylines.size()) - from;
  const size_t kept = lines.size();
  lines.insert(lines.end(), other.lines.begin() + static_cast<ptrdiff_t>(first),
               other.lines.begin() + static_cast<ptrdiff_t>(end));
  for (size_t i = kept; i < lines.size(); ++i) {
    lines[i].first_polyline += shift;
    lines[i].end_polyline += shift;
  }
  polylines.insert(polylines.end(), other.polylines.begin() + from, other.polylines.begin() + to);
}

StrokeBudget GLStrokeLayer::LineRecords::ContinuingBudget(size_t index, bool split_joins) const {
  const Line& line = lines[index];
  StrokeBudget budget;
  for (uint32_t p = line.first_polyline; p < line.end_polyline; ++p) {
    const Polyline& polyline = polylines[p];
    const StrokeBudget part =
        StrokeVertexBudget(static_cast<size_t>(polyline.end - polyline.begin), line.start_cap,
                           line.end_cap, polyline.first, split_joins);
    budget.vertices += part.vertices;
    budget.indices += part.indices;
  }
  return budget;
}

void GLStrokeLayer::RecordLines() {
  // Given records (the group's) describe lines the caller holds.
  if (records_ != nullptr) return;
  auto records = std::make_shared<LineRecords>();
  if (outlines_.points != nullptr) {
    // An area's outline is a tile line of its rings without caps or mitres, as the line made of
    // it would be.
    const model::Point2D* points = outlines_.points->data();
    records->lines.reserve(outlines_.areas.size());
    records->polylines.reserve(outlines_.rings.size());
    uint32_t ring = 0;
    for (const OutlineRings::Area& area : outlines_.areas) {
      LineRecords::Line& record = records->lines.emplace_back();
      record.first_polyline = ring;
      for (; ring < area.ring_end; ++ring) {
        const OutlineRings::Ring& range = outlines_.rings[ring];
        AddPolyline(record, records->polylines, points + range.begin, points + range.end,
                    ring == record.first_polyline, ring + 1 == area.ring_end);
      }
      record.end_polyline = area.ring_end;
    }
  } else {
    records->lines.reserve(lines_.size());
    // Most lines have one polyline.
    records->polylines.reserve(lines_.size());
    for (const std::shared_ptr<KVTLine>& line : lines_) records->Append(*line);
  }
  first_record_ = 0;
  record_count_ = records->lines.size();
  records_ = std::move(records);
}

}  // namespace kvtcore::vector
