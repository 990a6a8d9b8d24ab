#include "Vector/groups/line_run_splitter.h"

#include "Vector/tiles/KVTLine.h"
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
      settings.zGrade = markup->renderOpInfo()->zGrade();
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
std::vector<LinePtr> CutLine(const KVTLine& line, LineBudgetFunction budget, uint64_t limit) {
  std::vector<LinePtr> pieces;
  const KVTPolylines& polylines = line.lines();
  const size_t count = polylines.size();
  for (size_t k = 0; k < count; ++k) {
    const auto& polyline = polylines[k];
    if (polyline == nullptr || polyline->numberOfVertices() < 2) continue;
    // Every polyline of a line draws with the line's caps.
    LinePtr whole = LineWithPolyline(line, polyline, line.startCap(), line.endCap(), 0, k == 0);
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
        LinePtr piece = LineWithPolyline(line, KVTPolyline2D::initWithVector(std::move(slice)),
                                         first ? line.startCap() : 0u, last ? line.endCap() : 0u,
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

// The runs of the source's lines [0, size()), as entries the source makes of them:
//   Entry              what a run holds of a line;
//   IsNull(i)          line i is skipped;
//   Connects(i)        line i connects to the one before it (a chain goes whole into a run);
//   Take(i)            line i's entry, taken once: when a unit does not fit, its entries are
//                      handed on from the run they were taken into, never taken again;
//   Budget(run, k)     the vertices of run[k] as the k-th line of `run`;
//   Cut(entry, limit)  the entries of the pieces of a line too big alone.
template <typename Source>
std::vector<std::vector<typename Source::Entry>> SplitRuns(const Source& source, uint64_t limit) {
  using Entry = typename Source::Entry;
  using EntryRun = std::vector<Entry>;
  std::vector<EntryRun> runs;
  EntryRun run;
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
      run.push_back(source.Take(i));
      trial_used += source.Budget(run, run.size() - 1);
    }
    if (trial_used <= limit) {
      used = trial_used;
      return;
    }
    EntryRun unit(std::make_move_iterator(run.begin() + static_cast<ptrdiff_t>(kept)),
                  std::make_move_iterator(run.end()));
    run.resize(kept);
    if (kept > 0) {
      close_run();
      trial_used = 0;
      for (size_t i = 0; i < unit.size(); ++i) trial_used += source.Budget(unit, i);
      if (trial_used <= limit) {
        run = std::move(unit);
        used = trial_used;
        return;
      }
    }
    // Too big alone: line by line.
    for (Entry& line : unit) {
      run.push_back(line);
      const uint64_t need = source.Budget(run, run.size() - 1);
      if (used + need <= limit) {
        used += need;
        continue;
      }
      run.pop_back();
      close_run();
      run.push_back(line);
      const uint64_t alone = source.Budget(run, 0);
      if (alone <= limit) {
        used = alone;
        continue;
      }
      run.clear();
      for (Entry& piece : source.Cut(line, limit)) {
        run.push_back(piece);
        const uint64_t piece_need = source.Budget(run, run.size() - 1);
        if (used + piece_need > limit && run.size() > 1) {
          run.pop_back();
          close_run();
          run.push_back(std::move(piece));
          used = source.Budget(run, 0);
        } else {
          used += piece_need;
        }
      }
    }
  };

  const size_t count = source.size();
  size_t i = 0;
  while (i < count) {
    if (source.IsNull(i)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < count && !source.IsNull(end) && source.Connects(end)) ++end;
    add_unit(i, end);
    i = end;
  }
  close_run();
  return runs;
}

// Lines as references, copied or moved (`take`) into the runs, counted by the budget function.
template <typename Element, typename TakeReference>
struct ReferenceSource {
  using Entry = LinePtr;
  std::span<Element> lines;
  LineBudgetFunction budget;
  TakeReference take;

  size_t size() const { return lines.size(); }
  bool IsNull(size_t i) const { return lines[i] == nullptr; }
  bool Connects(size_t i) const { return ConnectsToPrevious(*lines[i]); }
  LinePtr Take(size_t i) const { return take(lines[i]); }
  uint64_t Budget(const std::vector<LinePtr>& run, size_t index) const {
    return budget(run, index);
  }
  std::vector<LinePtr> Cut(const LinePtr& line, uint64_t limit) const {
    return CutLine(*line, budget, limit);
  }
};

// Lines as positions, with the caller's budgets; the budget function counts cut pieces only,
// which the source keeps.
struct PlanSource {
  using Entry = uint32_t;
  std::span<const KVTLine* const> lines;
  std::span<const KnownLineBudget> budgets;
  LineBudgetFunction budget;
  std::vector<LinePtr>* pieces;

  size_t size() const { return lines.size(); }
  bool IsNull(size_t i) const { return lines[i] == nullptr; }
  bool Connects(size_t i) const { return budgets[i].connects; }
  uint32_t Take(size_t i) const { return static_cast<uint32_t>(i); }
  [[gnu::always_inline]] uint64_t Budget(const std::vector<uint32_t>& run, size_t index) const {
    const uint32_t entry = run[index];
    if (entry < LineRunPlan::kFirstPiece) {
      return index > 0 ? budgets[entry].later : budgets[entry].first;
    }
    // The function sees the piece where it stands: first, or after another line.
    const LinePtr& piece = (*pieces)[entry - LineRunPlan::kFirstPiece];
    if (index == 0) return AloneBudget(piece, budget);
    const LinePtr pair[] = {piece, piece};
    return budget(pair, 1);
  }
  std::vector<uint32_t> Cut(uint32_t entry, uint64_t limit) const {
    std::vector<uint32_t> entries;
    for (LinePtr& piece : CutLine(*lines[entry], budget, limit)) {
      entries.push_back(LineRunPlan::kFirstPiece + static_cast<uint32_t>(pieces->size()));
      pieces->push_back(std::move(piece));
    }
    return entries;
  }
};

}  // namespace

std::vector<std::vector<std::shared_ptr<KVTLine>>>
SplitLinesIntoRuns(std::span<const std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                   uint64_t limit) {
  auto copy = [](const LinePtr& line) { return line; };
  return SplitRuns(ReferenceSource<const LinePtr, decltype(copy)>{lines, budget, copy}, limit);
}

std::vector<std::vector<std::shared_ptr<KVTLine>>>
MoveLinesIntoRuns(std::span<std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                  uint64_t limit) {
  auto move = [](LinePtr& line) { return std::move(line); };
  return SplitRuns(ReferenceSource<LinePtr, decltype(move)>{lines, budget, move}, limit);
}

LineRunPlan PlanLineRuns(std::span<const KVTLine* const> lines,
                         std::span<const KnownLineBudget> budgets, LineBudgetFunction budget,
                         uint64_t limit) {
  LineRunPlan plan;
  // Lines that neither chain nor need cutting (a tile's, mostly) fill each run as far as it
  // goes, which is what the general walk comes to for them, without its trials and hand-backs.
  bool simple = true;
  for (size_t i = 0; i < lines.size() && simple; ++i) {
    simple = lines[i] == nullptr || (!budgets[i].connects && budgets[i].first <= limit);
  }
  if (!simple) {
    plan.runs = SplitRuns(PlanSource{lines, budgets, budget, &plan.pieces}, limit);
    return plan;
  }
  std::vector<uint32_t> run;
  uint64_t used = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == nullptr) continue;
    if (used + budgets[i].first > limit) {
      plan.runs.push_back(std::move(run));
      run = {};
      used = 0;
    }
    run.push_back(static_cast<uint32_t>(i));
    used += budgets[i].first;
  }
  if (!run.empty()) plan.runs.push_back(std::move(run));
  return plan;
}

}  // namespace kvtcore::vector
