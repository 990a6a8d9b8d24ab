#include "Vector/line_run_splitter.h"

#include "Vector/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kvtcore::vector {
namespace {

using LinePtr = std::shared_ptr<KVTLine>;
using Run = std::vector<LinePtr>;

bool ConnectsToPrevious(const KVTLine& line) {
  const auto* markup = dynamic_cast<const KVTMarkupLine*>(&line);
  return markup != nullptr && markup->connectToPrevious();
}

uint64_t AloneBudget(const LinePtr& line, LineBudgetFunction budget) {
  const LinePtr one[] = {line};
  return budget(one, 0);
}

double PolylineLength(const std::vector<model::Point2D>& points, size_t from, size_t to) {
  double length = 0;
  for (size_t i = from; i < to; ++i) {
    const double dx = static_cast<double>(points[i + 1].x()) - points[i].x();
    const double dy = static_cast<double>(points[i + 1].y()) - points[i].y();
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

// A copy of `line` drawing only `polyline`, with the given caps; markup pieces after the first
// carry on the distance.
LinePtr LineWithPolyline(const KVTLine& line, std::shared_ptr<KVTPolyline2D> polyline,
                         uint32_t start_cap, uint32_t end_cap, float distance_before,
                         bool first_piece) {
  if (const auto* markup = dynamic_cast<const KVTMarkupLine*>(&line)) {
    KVTMarkupLine::Settings settings;
    settings.consumedStyle = markup->consumedStyle();
    settings.startCap = start_cap;
    settings.endCap = end_cap;
    settings.jointShape = markup->jointShape();
    if (markup->renderOpInfo() != nullptr) {
      settings.zWithinInstance = markup->renderOpInfo()->zWithinGrade();
    }
    settings.startingDistance = markup->startingDistance() + distance_before;
    settings.clipOffset = markup->clipOffset();
    settings.unclippedTotalDistance = markup->unclippedTotalDistance();
    settings.consumedTextureKey = markup->consumedTextureKey();
    settings.tintTextureWithColor = markup->tintTextureWithColor();
    // A later piece never rejoins its predecessor: they sit in different layers.
    settings.connectToPrevious = first_piece && markup->connectToPrevious();
    settings.loopIfStartAndEndMatch = false;
    settings.breadcrumb = markup->isBreadcrumb();
    return KVTMarkupLine::initWithPolyline(std::move(polyline), markup->style(), settings);
  }
  return KVTLine::initWithRenderOpInfo(
      line.renderOpInfo(), KVTPolylines{std::move(polyline)}, start_cap, end_cap, line.jointShape(),
      line.style(), line.rank(), line.shift(), nullptr, line.attributes(),
      ZRCRef<ZIDImageryCoverageMetadata>(), ZRCRef<KVTx_LQVCBatchLoggingInstruction>());
}

// Cuts a line too big alone into lines that each fit, in drawing order.
std::vector<LinePtr> CutLine(const LinePtr& line, LineBudgetFunction budget, uint64_t limit) {
  std::vector<LinePtr> pieces;
  const KVTPolylines& polylines = line->lines();
  const size_t count = polylines.size();
  for (size_t k = 0; k < count; ++k) {
    const auto& polyline = polylines[k];
    if (polyline == nullptr || polyline->numberOfVertices() < 2) continue;
    // Every polyline of a line draws with the line's caps.
    LinePtr whole = LineWithPolyline(*line, polyline, line->startCap(), line->endCap(), 0, k == 0);
    const uint64_t whole_budget = AloneBudget(whole, budget);
    if (whole_budget <= limit) {
      pieces.push_back(std::move(whole));
      continue;
    }
    const std::vector<model::Point2D>& points = polyline->vertices();
    const size_t n = points.size();
    // Points per piece, from the budget's rate, then halved until every piece fits.
    size_t per_piece = std::max<size_t>(
        2, static_cast<size_t>(static_cast<double>(n) * static_cast<double>(limit) /
                               static_cast<double>(whole_budget) * 0.9));
    while (true) {
      std::vector<LinePtr> cut;
      bool fits = true;
      double distance = 0;
      for (size_t from = 0; from + 1 < n && fits;) {
        const size_t to = std::min(n - 1, from + per_piece - 1);
        std::vector<model::Point2D> slice(points.begin() + static_cast<ptrdiff_t>(from),
                                          points.begin() + static_cast<ptrdiff_t>(to) + 1);
        const bool first = from == 0;
        const bool last = to == n - 1;
        LinePtr piece = LineWithPolyline(*line, KVTPolyline2D::initWithVector(std::move(slice)),
                                         first ? line->startCap() : 0u, last ? line->endCap() : 0u,
                                         static_cast<float>(distance), first && k == 0);
        fits = AloneBudget(piece, budget) <= limit;
        distance += PolylineLength(points, from, to);
        cut.push_back(std::move(piece));
        from = to;
      }
      if (fits || per_piece <= 2) {
        for (auto& piece : cut) pieces.push_back(std::move(piece));
        break;
      }
      per_piece = std::max<size_t>(2, per_piece / 2);
    }
  }
  return pieces;
}

}  // namespace

bool ContinuesPreviousLine(std::span<const std::shared_ptr<KVTLine>> lines, size_t index) {
  return index > 0 && lines[index] != nullptr && ConnectsToPrevious(*lines[index]);
}

namespace {

// The runs of `lines`, taking each reference with `take` (a copy, or a move out of `lines`).
// A line is taken once: when a unit does not fit, its lines are handed on from the run they
// were taken into, never read again from `lines`.
template <typename Element, typename Take>
std::vector<Run> SplitRuns(std::span<Element> lines, LineBudgetFunction budget, uint64_t limit,
                           Take take) {
  std::vector<Run> runs;
  Run run;
  uint64_t used = 0;
  auto close_run = [&] {
    if (!run.empty()) runs.push_back(std::move(run));
    run.clear();
    used = 0;
  };
  // Adds lines [first, last) to the current run as a unit when they fit together; else in a
  // new run; else one by one (cutting what is too big alone).
  auto add_unit = [&](size_t first, size_t last) {
    // The unit is tried in place and taken back off when it does not fit: copying the run
    // for every trial made a tile of many lines quadratic.
    const size_t kept = run.size();
    uint64_t trial_used = used;
    for (size_t i = first; i < last; ++i) {
      run.push_back(take(lines[i]));
      trial_used += budget(run, run.size() - 1);
    }
    if (trial_used <= limit) {
      used = trial_used;
      return;
    }
    Run unit(std::make_move_iterator(run.begin() + static_cast<ptrdiff_t>(kept)),
             std::make_move_iterator(run.end()));
    run.resize(kept);
    if (kept > 0) {
      close_run();
      trial_used = 0;
      for (size_t i = 0; i < unit.size(); ++i) trial_used += budget(unit, i);
      if (trial_used <= limit) {
        run = std::move(unit);
        used = trial_used;
        return;
      }
    }
    // Too big alone: line by line.
    for (LinePtr& line : unit) {
      run.push_back(line);
      const uint64_t need = budget(run, run.size() - 1);
      if (used + need <= limit) {
        used += need;
        continue;
      }
      run.pop_back();
      close_run();
      run.push_back(line);
      const uint64_t alone = budget(run, 0);
      if (alone <= limit) {
        used = alone;
        continue;
      }
      run.clear();
      for (LinePtr& piece : CutLine(line, budget, limit)) {
        run.push_back(piece);
        const uint64_t piece_need = budget(run, run.size() - 1);
        if (used + piece_need > limit && run.size() > 1) {
          run.pop_back();
          close_run();
          run.push_back(std::move(piece));
          used = budget(run, 0);
        } else {
          used += piece_need;
        }
      }
    }
  };

  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] == nullptr) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < lines.size() && lines[end] != nullptr && ConnectsToPrevious(*lines[end])) ++end;
    add_unit(i, end);
    i = end;
  }
  close_run();
  return runs;
}

}  // namespace

std::vector<std::vector<std::shared_ptr<KVTLine>>>
SplitLinesIntoRuns(std::span<const std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                   uint64_t limit) {
  return SplitRuns(lines, budget, limit, [](const LinePtr& line) { return line; });
}

std::vector<std::vector<std::shared_ptr<KVTLine>>>
MoveLinesIntoRuns(std::span<std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                  uint64_t limit) {
  return SplitRuns(lines, budget, limit, [](LinePtr& line) { return std::move(line); });
}

}  // namespace kvtcore::vector
