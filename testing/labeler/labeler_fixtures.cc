#include "testing/labeler/labeler_fixtures.h"

#include "corelib/log/check.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace kvt_testing {
namespace {

using namespace vuvizar::labeler;  // NOLINT: the engine's messages throughout

constexpr double kHalfWorld = 536870912.0;  // 2^29 world units either side of 0

std::string ReadFixtureBytes(std::string_view name) {
  const std::string path = std::string(KVT_LABELER_FIXTURES_DIR "/") + std::string(name);
  std::ifstream in(path, std::ios::binary);
  CHECK(in.good()) << "cannot open " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Column by column, as the snapshot stores matrices.
void SetDiagonal(KVTx_proto2::RepeatedField<double>* matrix, double x, double y, double z,
                 double w) {
  const double diagonal[4] = {x, y, z, w};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) matrix->Add(row == column ? diagonal[row] : 0.0);
  }
}

}  // namespace

LabelCandidates ReadLabelCandidatesFixture(std::string_view name) {
  LabelCandidates candidates;
  CHECK(candidates.ParseFromString(ReadFixtureBytes(name))) << "cannot parse " << name;
  return candidates;
}

CalloutCandidate ReadCalloutFixture(std::string_view name) {
  CalloutCandidate callout;
  CHECK(callout.ParseFromString(ReadFixtureBytes(name))) << "cannot parse " << name;
  return callout;
}

ViewportUpdate PixelCameraViewport(const PixelCamera& camera) {
  ViewportUpdate v;
  v.set_zoom(static_cast<float>(camera.zoom));
  auto* c = v.mutable_camera();
  c->mutable_screen_size()->set_width(camera.width);
  c->mutable_screen_size()->set_height(camera.height);
  // Straight down from well inside the horizon: the whole screen is ground.
  c->set_field_of_view_y(30);
  c->mutable_location()->set_altitude(1000);

  // World units per tile pixel at this zoom; world y grows northward, screen y downward.
  const double scale = 2 * kHalfWorld / (std::ldexp(1.0, camera.zoom) * 256.0);
  auto* p = v.mutable_projection_snapshot();
  p->set_mercator_projection_type(vuvizar::camera::ProjectionSnapshot::MERCATOR_PROJECTION_PIXEL);
  p->set_viewport_width(static_cast<int32_t>(camera.width));
  p->set_viewport_height(static_cast<int32_t>(camera.height));
  p->set_pixel_ratio(1);
  // The anchor is the world point under the screen's top-left pixel; eye z is the clip w.
  p->set_anchor_x((camera.tile_x * 256.0 + camera.pan_x) * scale - kHalfWorld);
  p->set_anchor_y(kHalfWorld - (camera.tile_y * 256.0 + camera.pan_y) * scale);
  p->set_eye_z(1);
  SetDiagonal(p->mutable_view_projection_matrix(), 1 / scale, -1 / scale, 0, 1);
  SetDiagonal(p->mutable_inverse_view_projection_matrix(), scale, -scale, 0, 1);
  return v;
}

void SetEpochStyleAndViewport(Labeler& labeler, ViewportUpdate viewport) {
  EpochUpdate epoch;
  epoch.mutable_epoch_resources_identifier()->set_epoch(7);
  labeler.UpdateEpoch(epoch);
  StyleUpdate style;
  style.set_map_style(2);
  labeler.UpdateStyle(style);
  labeler.UpdateViewport(std::move(viewport));
}

}  // namespace kvt_testing
