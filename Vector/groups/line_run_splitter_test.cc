/*
 * Checks how lines are packed into runs under a vertex limit, using small limits and a counting
 * rule that can be worked out by hand. The helpers build straight lines from point counts, so the
 * expected runs follow from those counts. The copying split is first held to fixed expectations;
 * the moving split and the plan are then compared with its result, entry by entry. In those
 * comparisons, entries that are input lines must match by pointer, while cut pieces are matched by
 * their points and caps.
 */
#include "Vector/groups/line_run_splitter.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {
namespace line_run_splitter_test {

using model::Point2D;
using LinePtr = std::shared_ptr<KVTLine>;

// Neighbouring points are 10 apart along x, so n points span 10 * (n - 1). The distance check on
// markup pieces relies on this spacing.
std::shared_ptr<KVTPolyline2D> Straight(int points, int y = 0) {
  std::vector<Point2D> vertices;
  for (int i = 0; i < points; ++i) vertices.emplace_back(i * 10, y);
  return KVTPolyline2D::initWithVector(std::move(vertices));
}

// The default caps are nonzero and differ from each other, so a check can tell a kept cap from the
// 0 of a cut end, and a start from an end. The joint shape 2 and rank 4 passed below are compared
// again on the cut pieces.
LinePtr TileLine(std::vector<int> polyline_points, uint32_t start_cap = 1, uint32_t end_cap = 5) {
  KVTPolylines polylines;
  for (int n : polyline_points) polylines.push_back(Straight(n));
  auto info =
      KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 3, 7, 0, 0, nullptr);
  return KVTLine::initWithRenderOpInfo(info, std::move(polylines), start_cap, end_cap, 2, nullptr,
                                       4, 0, nullptr, 0, {}, {});
}

LinePtr MarkupLine(int points, bool connect, float starting_distance = 0) {
  KVTMarkupLine::Settings settings;
  settings.startCap = 1;
  settings.endCap = 4;
  settings.connectToPrevious = connect;
  settings.startingDistance = starting_distance;
  settings.zWithinInstance = 9;
  settings.zGrade = 3;
  return KVTMarkupLine::initWithPolyline(Straight(points), nullptr, settings);
}

// Two vertices a point, one pair fewer for a line that continues the one before it in its run.
uint64_t PairBudget(std::span<const LinePtr> run, size_t index) {
  // The count depends on where the line stands: a connected line of 20 points takes 38 behind
  // another line but 40 when it opens a run.
  uint64_t points = 0;
  for (const auto& polyline : run[index]->lines()) points += polyline->numberOfVertices();
  return 2 * points - (ContinuesPreviousLine(run, index) ? 2 : 0);
}

std::vector<std::vector<LinePtr>> Split(const std::vector<LinePtr>& lines, uint64_t limit) {
  return SplitLinesIntoRuns(lines, PairBudget, limit);
}

// Counts each line again at its place in the finished run, so a connected line that ended up
// opening a run is charged in full.
uint64_t RunBudget(const std::vector<LinePtr>& run) {
  uint64_t total = 0;
  for (size_t i = 0; i < run.size(); ++i) total += PairBudget(run, i);
  return total;
}

TEST_CASE("lines are cut into consecutive runs that stay within the budget, in order") {
  const std::vector<LinePtr> lines = {TileLine({20}), TileLine({20}), TileLine({15}),
                                      TileLine({30}), TileLine({5})};
  SUBCASE("everything fits: one run, the same lines") {
    const auto runs = Split(lines, 1000);
    REQUIRE(runs.size() == 1);
    // Equality of shared pointers is identity, so this also proves that lines which fit are handed
    // through and not rebuilt.
    CHECK(runs[0] == lines);
  }
  SUBCASE("a run closes before the line that would pass the limit") {
    // 40 + 40 + 30 = 110 fits 120; the 60 starts a new run, the 10 joins it.
    const auto runs = Split(lines, 120);
    REQUIRE(runs.size() == 2);
    CHECK(runs[0] == std::vector<LinePtr>{lines[0], lines[1], lines[2]});
    CHECK(runs[1] == std::vector<LinePtr>{lines[3], lines[4]});
  }
  SUBCASE("an empty input gives no run") {
    CHECK(Split({}, 100).empty());
  }
}

TEST_CASE("a connected markup chain stays in one run unless it is too big alone") {
  // 60, then a chain of 40 + 38 (the second continues the first).
  const std::vector<LinePtr> lines = {MarkupLine(30, false), MarkupLine(20, false),
                                      MarkupLine(20, true)};
  // Behind the 60 the chain would bring the run to 138, past 110. The 40 by itself would still fit
  // there (100), but the chain moves as a unit and takes 40 + 38 = 78 in its own run.
  SUBCASE("the chain moves whole to a new run") {
    const auto runs = Split(lines, 110);
    REQUIRE(runs.size() == 2);
    CHECK(runs[0] == std::vector<LinePtr>{lines[0]});
    CHECK(runs[1] == std::vector<LinePtr>{lines[1], lines[2]});
  }
  // The chain needs 78 even in a fresh run, so its lines are placed singly. The last one then
  // opens a run, continues nothing there and counts 40 instead of 38.
  SUBCASE("a chain too big alone breaks between its lines") {
    const auto runs = Split(lines, 60);
    REQUIRE(runs.size() == 3);
    CHECK(runs[1] == std::vector<LinePtr>{lines[1]});
    CHECK(runs[2] == std::vector<LinePtr>{lines[2]});
    for (const auto& run : runs) CHECK(RunBudget(run) <= 60);
  }
}

TEST_CASE("a line too big alone is cut into pieces that share their end points") {
  // The whole line needs 94, so the first guess is 47 * 40 / 94 * 0.9 = 18 points a piece. The
  // pieces cover points 0-17, 17-34 and 34-46 and need 36, 36 and 26, so no two share a run.
  SUBCASE("a long polyline") {
    const LinePtr line = TileLine({47});
    const auto runs = Split({line}, 40);
    std::vector<Point2D> joined;
    std::vector<LinePtr> pieces;
    for (const auto& run : runs) {
      CHECK(RunBudget(run) <= 40);
      for (const auto& piece : run) pieces.push_back(piece);
    }
    // A limit of 40 allows 20 points a piece, and two such pieces sharing a point reach only 39 of
    // the 47.
    REQUIRE(pieces.size() >= 3);
    for (size_t i = 0; i < pieces.size(); ++i) {
      CAPTURE(i);
      REQUIRE(pieces[i]->lines().size() == 1);
      const auto& vertices = pieces[i]->lines()[0]->vertices();
      if (i > 0) CHECK(vertices.front() == joined.back());
      // The shared point is added once, so the joined list can equal the original vertices
      // exactly.
      joined.insert(joined.end(), vertices.begin() + (i > 0 ? 1 : 0), vertices.end());
      // Only the real ends keep the line's caps; the pieces keep its style and ordering.
      CHECK(pieces[i]->startCap() == (i == 0 ? 1u : 0u));
      CHECK(pieces[i]->endCap() == (i + 1 == pieces.size() ? 5u : 0u));
      CHECK(pieces[i]->jointShape() == 2);
      CHECK(pieces[i]->rank() == 4);
      CHECK(pieces[i]->renderOpInfo() == line->renderOpInfo());
    }
    CHECK(joined == line->lines()[0]->vertices());
  }
  // The line needs 90 in all, but each polyline only 30, so none is cut further. Two of them make
  // 60 and the third would pass 70.
  SUBCASE("a line of several polylines first splits by polyline") {
    const LinePtr line = TileLine({15, 15, 15});
    const auto runs = Split({line}, 70);
    REQUIRE(runs.size() == 2);
    CHECK(runs[0].size() == 2);
    CHECK(runs[1].size() == 1);
    // A polyline that fits is passed on as the same object; only cut ones get new vertex lists.
    CHECK(runs[1][0]->lines()[0] == line->lines()[2]);
  }
  SUBCASE("a markup piece carries on the distance of the pieces before it") {
    const LinePtr line = MarkupLine(30, false, 5);
    const auto runs = Split({line}, 40);
    REQUIRE(runs.size() >= 2);
    const auto* second = dynamic_cast<const KVTMarkupLine*>(runs[1][0].get());
    REQUIRE(second != nullptr);
    const auto first_points = runs[0][0]->lines()[0]->numberOfVertices();
    // With 18 points in the first piece, the second starts at 5 + 17 * 10 = 175. The comparison is
    // approximate because the distance is kept as a float.
    CHECK(second->startingDistance() == doctest::Approx(5 + 10.0 * (first_points - 1)));
    // A markup piece is rebuilt from settings, so its grades have to be copied over from the
    // source line.
    CHECK(second->renderOpInfo()->zWithinGrade() == 9);
    CHECK(second->renderOpInfo()->zGrade() == 3);
  }
}

TEST_CASE("moving the references out gives the runs copying gives, and leaves nulls behind") {
  struct Case {
    const char* name;
    std::vector<LinePtr> lines;
    uint64_t limit;
  };
  // In the last case the cut pieces need 36, 36 and 26, and the closing 10 joins the 26, so that
  // run mixes a piece with an input line.
  const Case cases[] = {
      {"all in one run", {TileLine({20}), nullptr, TileLine({15})}, 1000},
      {"runs close at the limit", {TileLine({20}), TileLine({20}), TileLine({30})}, 90},
      // The chain first fails behind the 60, then fails alone and breaks between its lines.
      {"a chain too big alone",
       {MarkupLine(30, false), MarkupLine(20, false), MarkupLine(20, true)},
       60},
      {"a chain alone at the start", {MarkupLine(20, false), MarkupLine(25, true)}, 60},
      {"a line cut into pieces", {TileLine({5}), TileLine({47}), TileLine({5})}, 40},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto copied = Split(c.lines, c.limit);
    // A second set of references: the move empties this vector, while the case keeps the lines
    // alive for the pointer comparison.
    std::vector<LinePtr> lines = c.lines;
    const auto moved = MoveLinesIntoRuns(lines, PairBudget, c.limit);
    for (const LinePtr& line : lines) CHECK(line == nullptr);
    REQUIRE(moved.size() == copied.size());
    for (size_t r = 0; r < moved.size(); ++r) {
      REQUIRE(moved[r].size() == copied[r].size());
      for (size_t i = 0; i < moved[r].size(); ++i) {
        const bool is_input =
            std::find(c.lines.begin(), c.lines.end(), copied[r][i]) != c.lines.end();
        if (is_input) {
          CHECK(moved[r][i] == copied[r][i]);
        } else {
          // A cut piece: a new line each time, of the same points and caps.
          REQUIRE(moved[r][i] != nullptr);
          CHECK(moved[r][i]->lines()[0]->vertices() == copied[r][i]->lines()[0]->vertices());
          CHECK(moved[r][i]->startCap() == copied[r][i]->startCap());
          CHECK(moved[r][i]->endCap() == copied[r][i]->endCap());
        }
      }
    }
  }
}

// Reads the flag wherever the line stands. ContinuesPreviousLine would answer false for a piece
// that opens its run.
bool Connects(const KVTLine& line) {
  const auto* markup = dynamic_cast<const KVTMarkupLine*>(&line);
  return markup != nullptr && markup->connectToPrevious();
}

TEST_CASE("runs planned from known budgets are the runs the budget function gives") {
  struct Case {
    const char* name;
    std::vector<LinePtr> lines;
    uint64_t limit;
  };
  // The first two cases have no chain and no oversized line, so they take the planner's direct
  // walk; the other four go through the general split.
  const Case cases[] = {
      {"all in one run, a null skipped", {TileLine({20}), nullptr, TileLine({15})}, 1000},
      {"runs close at the limit", {TileLine({20}), TileLine({20}), TileLine({30})}, 90},
      // The later budget of a connected line is smaller: the chain fits only as a chain.
      {"a chain that fits as a chain", {MarkupLine(20, false), MarkupLine(16, true)}, 70},
      {"a chain too big alone",
       {MarkupLine(30, false), MarkupLine(20, false), MarkupLine(20, true)},
       60},
      {"a line cut into pieces between others", {TileLine({5}), TileLine({47}), TileLine({5})}, 40},
      {"a connected line cut into pieces", {MarkupLine(10, false), MarkupLine(45, true)}, 40},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<const KVTLine*> lines;
    std::vector<KnownLineBudget> budgets;
    for (const LinePtr& line : c.lines) {
      lines.push_back(line.get());
      if (line == nullptr) {
        // A null still takes a slot, because budgets are matched to lines by position.
        budgets.emplace_back();
        continue;
      }
      const LinePtr alone[] = {line};
      // The line in front is arbitrary: the budget reads only the line asked about and whether
      // something precedes it.
      const LinePtr after[] = {TileLine({2}), line};
      budgets.push_back(
          {PairBudget(alone, 0), PairBudget(after, 1), ContinuesPreviousLine(after, 1)});
    }
    const LineRunPlan plan = PlanLineRuns(lines, budgets, PairBudget, c.limit);
    const auto expected = Split(c.lines, c.limit);
    REQUIRE(plan.runs.size() == expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      CAPTURE(r);
      REQUIRE(plan.runs[r].size() == expected[r].size());
      for (size_t i = 0; i < expected[r].size(); ++i) {
        const uint32_t entry = plan.runs[r][i];
        if (entry < LineRunPlan::kFirstPiece) {
          // Entries below kFirstPiece are positions in the caller's list with nulls counted, so
          // they index the case's lines directly.
          CHECK(c.lines[entry] == expected[r][i]);
          continue;
        }
        // A piece of a cut line: the pieces the budget function's runs hold.
        REQUIRE(entry - LineRunPlan::kFirstPiece < plan.pieces.size());
        const LinePtr& piece = plan.pieces[entry - LineRunPlan::kFirstPiece];
        CHECK(piece->lines()[0]->vertices() == expected[r][i]->lines()[0]->vertices());
        CHECK(piece->startCap() == expected[r][i]->startCap());
        CHECK(piece->endCap() == expected[r][i]->endCap());
        // Only the first piece of a connected line keeps the flag, even when that piece opens a
        // run, as it does in the last case.
        CHECK(Connects(*piece) == Connects(*expected[r][i]));
      }
      CHECK(RunBudget(expected[r]) <= c.limit);
    }
  }
}

}  // namespace line_run_splitter_test
}  // namespace kvtcore::vector
