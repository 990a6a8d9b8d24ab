#pragma once

// Cutting a sequence of lines into runs that each fit one 16-bit indexed layer.
//
// A stroke layer (and an area outline layer) addresses its vertices with 16-bit indices, so its
// lines together must need no more than the 65,535 vertices those name. SplitLinesIntoRuns walks
// the lines in order and closes a run before the line that would take it to the limit; the runs
// keep the lines' order, so drawing them one layer after another draws what one layer would.
//
// - A markup line that connects to the previous one forms a chain with it; a chain goes whole
//   into one run (starting a new run if need be) unless it is too big even alone, and is then
//   broken between lines where it must be.
// - A line too big even alone is cut: first into one line per polyline, then each polyline
//   too big alone into pieces that share their end points (a piece ends where the next one
//   starts). The cut ends are flat; a markup piece carries on the distance of the pieces
//   before it.
//
// The budget is the caller's (each back end counts its own vertices): `budget(run, i)` answers
// the vertices line i of `run` needs as the i-th line of that run (the first line of a run
// never continues a previous one). It must grow with the points of a polyline and answer a
// two-point polyline far below the limit.
//
// Thread safety: a pure function over immutable lines.

#include "renderer/narrow_indices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class KVTLine;

namespace kvtcore::vector {

// A plain function (a capture-free lambda converts to one): the splitter asks it once or more per
// line of a tile, and a call through a type-erased wrapper cost more than most budgets' work.
using LineBudgetFunction = uint64_t (*)(std::span<const std::shared_ptr<KVTLine>> run,
                                        size_t index);

// Runs' vertex budgets stay at or below this.
inline constexpr uint64_t kMaximumLayerVertices = renderer::kMaxNarrowIndexedVertices;

std::vector<std::vector<std::shared_ptr<KVTLine>>>
SplitLinesIntoRuns(std::span<const std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                   uint64_t limit = kMaximumLayerVertices);

// The same runs, for a caller done with `lines`: each reference is moved into its run instead
// of copied (a tile's thousands of lines each cost two atomic counts less), and `lines` is left
// holding nulls.
std::vector<std::vector<std::shared_ptr<KVTLine>>>
MoveLinesIntoRuns(std::span<std::shared_ptr<KVTLine>> lines, LineBudgetFunction budget,
                  uint64_t limit = kMaximumLayerVertices);

// A line's budget, worked out by a caller that reads each line once anyway: as the first line
// of a run and as a later one, and whether the line connects to the one before it.
struct KnownLineBudget {
  uint64_t first = 0;
  uint64_t later = 0;
  bool connects = false;
};

// Runs as positions: each run's lines in order, a position in the caller's lines, or, from
// kFirstPiece on, a piece of a line too big alone (pieces[entry - kFirstPiece]).
struct LineRunPlan {
  static constexpr uint32_t kFirstPiece = 0x80000000u;
  std::vector<std::vector<uint32_t>> runs;
  std::vector<std::shared_ptr<KVTLine>> pieces;
};

// The runs SplitLinesIntoRuns gives, for a caller that knows its lines' budgets already
// (`budgets[i]` of `lines[i]`, fewer than kFirstPiece lines) and keeps the lines itself: the
// runs name positions and take no reference, and no line is read again unless it has to be
// cut. `budget` counts the cut pieces only; it must depend on nothing but the line and whether
// it comes first in its run.
LineRunPlan PlanLineRuns(std::span<const KVTLine* const> lines,
                         std::span<const KnownLineBudget> budgets, LineBudgetFunction budget,
                         uint64_t limit = kMaximumLayerVertices);

// Whether line `index` of `lines` continues the line before it (a connected markup line that
// is not the first).
bool ContinuesPreviousLine(std::span<const std::shared_ptr<KVTLine>> lines, size_t index);

}  // namespace kvtcore::vector
