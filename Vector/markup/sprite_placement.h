#pragma once

// Sprites placed on the map: a sprite that knows the world point its anchor lands on, its size
// in pixels and its turn, so that the camera is applied where the sprite is drawn (on the GPU
// when it draws in a run), not in a transform its owner sets again for every camera. Markers
// are placed sprites: a camera step leaves their run vertices as they are and changes only the
// run's uniforms.
//
// What a placement means under a camera (PlacedTransform computes it on the CPU; the placed
// sprite runs' vertex stages, GL and Metal, compute the same on the GPU):
// - the anchor lands on `position`, its x difference from the camera's target taken the short
//   way round the world;
// - the quad (one unit wide in its model space) is `size_px` pixels wide, times `scale`, turned
//   clockwise by `rotation` radians on screen, or on the map when it lies `flat` (it then turns
//   and tilts with the map); a sprite that is not flat faces the viewer: it turns against the
//   camera's bearing and leans with its tilt, so it stands upright on screen;
// - where the sprite stands square to the pixel grid (the camera looks straight down and the
//   sprite's turn on screen is a whole number of quarter turns) its anchor snaps to the
//   nearest pixel corner. The CPU snaps to the ground point under that corner in whole world
//   units, the GPU to the corner itself: the two differ by at most half a world unit, a 4,096th
//   of a pixel at zoom 10 and a quarter of one at zoom 21.
//
// Thread safety: rendering thread only (the camera's).

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"

namespace kvtcore::vector {

class Camera;

// Its fields ordered so that none leaves padding within (sprites keep one each).
struct SpritePlacement {
  model::Point2D position;
  float size_px = 0;
  float scale = 1;
  double rotation = 0;
  bool flat = false;

  bool operator==(const SpritePlacement&) const = default;
};

// What every placed sprite takes alike from a camera, read once for all of them.
struct PlacementFrame {
  explicit PlacementFrame(const Camera& camera);

  model::Point2D target;
  float eye_height = 1;
  // One pixel's size at the target, in world units.
  float model_px = 0;
  double bearing = 0;
  bool straight_down = true;
  // Cosine and sine of the turn against the bearing (about the screen's normal) and of the
  // lean by the tilt (about the screen's x axis) that make a sprite face the viewer.
  math::Vector2f bearing_turn;
  math::Vector2f tilt_turn;
};

// A sprite's turn on screen, less whole quarter turns, in [0, pi/2): it stands square to the
// pixel grid at 0. A flat sprite's turn on screen is its own less the camera's bearing.
double QuarterTurnResidue(double angle);
// When a placed sprite's anchor snaps to the pixel grid, as a run's vertices carry it (the
// values are the vertices'): never (its own turn is no whole number of quarter turns);
// whenever the camera looks straight down; or then only while the camera's bearing has the
// sprite's quarter-turn residue, within a millionth of a radian (a flat sprite, which turns
// with the map; the CPU's test is within a billionth).
enum class PlacementSnapping : int { kNever = 0, kLookingDown = 1, kLookingDownAtBearing = 2 };
PlacementSnapping SnappingOf(const SpritePlacement& placement);
// Whether the placed sprite stands square to the pixel grid, its anchor snapping to it.
bool PlacementAlignsToPixels(const SpritePlacement& placement, const PlacementFrame& frame);
// Where the anchor lands, in world units from the target, snapped where it aligns.
model::Point2D PlacementOffset(const SpritePlacement& placement, const PlacementFrame& frame,
                               const Camera& camera);
// The sprite's transform under `camera` (from the frame made of it): its quad's model space
// into the camera's view space, as a sprite drawn alone takes it.
math::Matrix4f PlacedTransform(const SpritePlacement& placement, const PlacementFrame& frame,
                               const Camera& camera);
// `m` followed by a turn in the plane of its columns `a` and `b` (0 and 1: about z; 1 and 2:
// about x) by the angle whose cosine and sine are given.
void TurnColumns(math::Matrix4f& m, int a, int b, const math::Vector2f& turn);

}  // namespace kvtcore::vector
