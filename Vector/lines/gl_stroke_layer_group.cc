// The GL half of the stroke layer group: GL stroke layers, one per run of each z-grade bin.

#include "Vector/groups/feature_z_ordering.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/lines/cache_prefetch.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/lines/stroke_layer_group.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "tiles/KVTTileCoords.h"

#include <span>

namespace kvtcore::vector {
namespace {

// Asks for what recording line `ahead` steps on reads, one level of pointers per call:
// `stage` 2 the line itself, 1 its polyline list, 0 the polylines (where their points lie). A
// tile's lines are scattered over the heap and read in drawing order; taken a few lines apart,
// each level has arrived by the time the next one is asked for, and the whole line by the time
// it is recorded.
void PrefetchLine(const KVTLine& line, int stage) {
  switch (stage) {
  case 2:
    PrefetchHead(&line, sizeof(KVTLine));
    break;
  case 1:
    PrefetchHead(line.lines().data(), line.lines().size() * sizeof(line.lines()[0]));
    break;
  default:
    for (const auto& polyline : line.lines()) {
      if (polyline != nullptr) PrefetchHead(polyline.get(), sizeof(KVTPolyline2D));
    }
  }
}

}  // namespace

// GL layers read their lines once, here, in drawing order: one record per line serves the
// splitting into runs (its budget) and the layer's build, which used to ask every line again
// at every step. The caller's lines stay alive through the call, so the runs name them rather
// than copy their references.
void StrokeLayerGroup::CreateGLLayers(std::span<const std::shared_ptr<KVTLine>> lines,
                                      const LayerInputs& in, Layers& output) {
  const int32_t tile_zoom = in.coords->zoom();
  const ordering::ZGradeOrder order = ordering::ZGradeBinGenerator<KVTLine>().Order(
      lines.data(), lines.data() + lines.size(), in.grading_table, *in.coords);
  output.reserve(output.size() + order.bins.size());
  std::vector<const KVTLine*> bin_lines;
  std::vector<KnownLineBudget> budgets;
  for (const ordering::ZGradeOrder::Bin& bin : order.bins) {
    const std::span<const uint32_t> positions(order.positions.data() + bin.first,
                                              bin.end - bin.first);
    // The bin's layers share its records, each reading its own stretch.
    auto records = std::make_shared<GLStrokeLayer::LineRecords>();
    records->lines.reserve(positions.size());
    records->polylines.reserve(positions.size());
    bin_lines.clear();
    bin_lines.reserve(positions.size());
    budgets.clear();
    budgets.reserve(positions.size());
    constexpr size_t kStride = 4;
    for (size_t k = 0; k < positions.size(); ++k) {
      for (int stage = 2; stage >= 0; --stage) {
        const size_t ahead = k + kStride * static_cast<size_t>(stage + 1);
        if (ahead < positions.size()) PrefetchLine(*lines[positions[ahead]], stage);
      }
      const KVTLine& line = *lines[positions[k]];
      records->Append(line);
      bin_lines.push_back(&line);
      budgets.push_back(records->Known(k));
    }
    const ZOrdering ordering = LayerOrdering(in.sub_pass, tile_zoom, bin.key, in.options);
    const LineRunPlan plan = PlanLineRuns(bin_lines, budgets, &GLStrokeLayer::LineVertexBudget);
    for (const std::vector<uint32_t>& run : plan.runs) {
      // Mostly a run is a stretch of the bin's lines.
      size_t stretch = 0;
      while (stretch < run.size() && run[stretch] == run[0] + stretch) ++stretch;
      std::shared_ptr<const GLStrokeLayer::LineRecords> run_records = records;
      size_t first = run[0];
      if (stretch < run.size() || run[0] >= LineRunPlan::kFirstPiece) {
        // A run with pieces of a cut line gets records of its own; the plan holds the pieces
        // until the layer is made.
        auto own = std::make_shared<GLStrokeLayer::LineRecords>();
        for (const uint32_t line : run) {
          if (line < LineRunPlan::kFirstPiece) {
            own->AppendFrom(*records, line, line + 1);
          } else {
            own->Append(*plan.pieces[line - LineRunPlan::kFirstPiece]);
          }
        }
        run_records = std::move(own);
        first = 0;
      }
      output.push_back(GLStrokeLayer::Create(
          in.coords, in.max_zoom, ordering, std::move(run_records), first, run.size(),
          in.style_table, in.entity_resources, in.resource_manager, in.pass_id, in.options));
    }
  }
}

}  // namespace kvtcore::vector
