#include "panorama/KVTPanoramaView.h"
#include "sdk/api/overlays/KVTMarker.h"

#include <doctest/doctest.h>

namespace kvt_panorama_view_test {

TEST_CASE("a panorama view keeps the markers that name it and redraws on every change") {
  auto view = KVTPanoramaView::init();
  auto other = KVTPanoramaView::init();
  auto marker = KVTMarker::markerWithPosition({10, 20});

  marker->setPanoramaView(view);
  CHECK(view->markers() == std::vector<std::shared_ptr<KVTMarker>>{marker});
  CHECK(view->needsRedraw());
  view->didDrawFrame();

  // A change of a shown marker drops its drawing without adding it twice.
  const uint64_t dropped = view->droppedMarkerDrawings();
  marker->setSnippet("snippet");
  CHECK(view->droppedMarkerDrawings() == dropped + 1);
  CHECK(view->markers().size() == 1);
  CHECK(view->needsRedraw());

  // Moving to another view leaves the first one; that view ignores it from then on.
  marker->setPanoramaView(other);
  CHECK(view->markers().empty());
  CHECK(other->markers() == std::vector<std::shared_ptr<KVTMarker>>{marker});
  const uint64_t dropped_after_move = view->droppedMarkerDrawings();
  view->updateMarker(marker);
  CHECK(view->droppedMarkerDrawings() == dropped_after_move);

  marker->setPanoramaView(nullptr);
  CHECK(other->markers().empty());
}

}  // namespace kvt_panorama_view_test
