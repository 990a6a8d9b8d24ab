#pragma once

// Inputs of the label engine's end-to-end tests and benches: the python3-made candidate batches
// in testing/labeler/testdata (make_fixtures.py says what each holds) and a flat 2-D pixel
// camera over a tile, so that fixture labels land on known screen pixels.

#include "maps/shared/vuvizar/labeler/internal/labeler.h"

#include <cstdint>
#include <string_view>

namespace kvt_testing {

// The fixture `name` (e.g. "tile_a.pb") parsed; a missing or unreadable file is a fatal error,
// since every test that asks for one depends on it.
vuvizar::labeler::LabelCandidates ReadLabelCandidatesFixture(std::string_view name);
vuvizar::labeler::CalloutCandidate ReadCalloutFixture(std::string_view name);

// A straight-down view in which one screen pixel is one pixel of tile `zoom`/`tile_x`/`tile_y`
// (256 per tile edge, y downward) and the tile's top-left corner sits at screen pixel
// (-pan_x, -pan_y): a pan of one moves every label one pixel left (or up).
struct PixelCamera {
  int zoom = 14;
  uint32_t tile_x = 0;
  uint32_t tile_y = 0;
  double pan_x = 0;
  double pan_y = 0;
  uint32_t width = 400;
  uint32_t height = 300;
};
vuvizar::labeler::ViewportUpdate PixelCameraViewport(const PixelCamera& camera);

// The inputs every pass needs: the fixtures' epoch (7), config set 2 and `viewport`.
void SetEpochStyleAndViewport(vuvizar::labeler::Labeler& labeler,
                              vuvizar::labeler::ViewportUpdate viewport);

}  // namespace kvt_testing
