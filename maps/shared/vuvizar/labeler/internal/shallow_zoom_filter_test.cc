/*
 * Runs the shallow-zoom filter against a real repository whose tiles come and go. The fixture adds
 * tiles and returns their world rectangles, from which the test derives label centres inside, on
 * the border of and outside the covered area. The single test keeps one filter throughout, so its
 * later steps depend on the tiles left by the earlier ones.
 */
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/shallow_zoom_filter.h"

#include <doctest/doctest.h>

#include <memory>
#include <optional>

namespace vuvizar::labeler {
namespace {

using Vec2i = KVTx_lumen::math::TVec2<int>;

class CandidateAt final : public TestLabelCandidate {
 public:
  CandidateAt(const LabelerOptions* options, RenderOpInfo info, Vec3d centre)
      : TestLabelCandidate(options, LabelCandidateId(1), std::move(info)), centre_(centre) {}
  // Replaces the centre, the only position the filter reads, so a label can be put anywhere
  // without real geometry.
  Vec3d GetCenterWorldPoint() const override { return centre_; }

 private:
  Vec3d centre_;
};

struct ShallowFixture {
  Rectangle<Vec2i> AddTile(uint64_t id, int zoom, int x, int y, std::optional<int> overlay = 1) {
    LabelCandidates m;
    if (overlay) m.set_paint_tile_type(*overlay);
    m.mutable_tile()->set_zoom(zoom);
    m.mutable_tile()->set_x(x);
    m.mutable_tile()->set_y(y);
    // The bounds are dereferenced unchecked, so this suits only tiles that have a flat world
    // rectangle.
    return *repository
                .AddBundle(std::make_unique<LabelCandidateBundle>(std::move(m),
                                                                  LabelCandidateBundleId(id)))
                .world_bounds_2d();
  }
  // A label of a tile of `zoom` in `overlay` whose centre is at `p`.
  bool Keeps(const CandidateFilter& filter, int zoom, Vec2i p, std::optional<int64_t> overlay = 1) {
    RenderOpInfo::Params facts =
        TestLabelCandidate::Facts(std::make_shared<dive_raved_client::LabelRenderOp>());
    // The filter reads only the zoom of the label's tile, so x and y can stay 0.
    facts.tile_coord = TileCoord(zoom, 0, 0);
    if (overlay) facts.overlay_id = OverlayId(*overlay);
    // Rounded to the nearest integer before the test.
    const CandidateAt c(&options, RenderOpInfo(std::move(facts)),
                        LabelCandidate::Vec3d(p.x + 0.4, p.y - 0.4, 0));
    return filter(c);
  }

  LabelerOptions options;
  // A filter made in a test is declared after the fixture and so destroyed first, which it needs
  // in order to unregister from the repository.
  LabelCandidateBundleRepository repository;
};

TEST_CASE("a shallow tile's label is dropped where the overlay's deepest tiles cover it") {
  ShallowFixture f;
  // These tiles precede the filter, so its constructor has to count them; the later ones arrive as
  // notifications.
  f.AddTile(1, 12, 0, 0);
  const Rectangle<Vec2i> deep = f.AddTile(2, 14, 1, 1);
  f.AddTile(3, 14, 0, 5, std::nullopt);  // no overlay: does not count
  const CandidateFilter filter =
      MakeShallowZoomLevelLabelCandidateFilter(&f.options, &f.repository);
  const Vec2i outside(deep.max().x + 5, deep.max().y + 5);
  struct Case {
    const char* name;
    int zoom;
    Vec2i p;
    std::optional<int64_t> overlay;
    bool kept;
  };
  // The rows share the two overlay tiles at zooms 12 and 14. A label from zoom 14 at a covered
  // point stays because 14 is not below the maximum, while one from zoom 12 at the same point
  // goes.
  const Case cases[] = {
      {"inside a deepest tile", 12, deep.min(), 1, false},
      {"on its far border", 12, deep.max(), 1, false},
      {"outside every deepest tile", 12, outside, 1, true},
      {"from a deepest tile", 14, deep.min(), 1, true},
      {"another overlay", 12, deep.min(), 2, true},
      {"no overlay", 12, deep.min(), std::nullopt, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(f.Keeps(filter, c.zoom, c.p, c.overlay) == c.kept);
  }

  // A deeper tile arrives: only its area counts now.
  const Rectangle<Vec2i> deeper = f.AddTile(4, 15, 0, 0);
  // Tile 0, 0 at zoom 15 fills a quarter of tile 0, 0 at zoom 14 and does not reach tile 1, 1.
  CHECK(f.Keeps(filter, 14, deep.min()));
  CHECK_FALSE(f.Keeps(filter, 14, deeper.min()));

  // The deepest tiles leave: the maximum is found again on the next label.
  f.repository.RemoveBundle(LabelCandidateBundleId(4));
  // The search finds zoom 14 again through tile 2, so its area covers the point once more.
  CHECK_FALSE(f.Keeps(filter, 12, deep.min()));
  f.repository.RemoveBundle(LabelCandidateBundleId(2));
  // Only the zoom 12 tile still counts for the overlay, which makes the label's own zoom the
  // deepest; tile 3 has no overlay and changes nothing.
  CHECK(f.Keeps(filter, 12, deep.min()));
}

}  // namespace
}  // namespace vuvizar::labeler
