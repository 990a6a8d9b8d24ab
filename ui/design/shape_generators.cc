/*
 * Turns a size into a closed outline by joining four corner pieces and four edge pieces. The
 * rectangle generator does the work: its treatments supply each piece in local coordinates, and a
 * rotation and a move put it in place. Corners are placed before edges, because an edge's start
 * and length depend on where the neighbouring corner pieces end and begin. The curved, pill and
 * slanted generators each own a rectangle generator and shape it through its corner treatments or
 * corner offsets.
 */
#include "ui/design/shape_generators.h"

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/path.h"
#include "ui/design/corner_treatment.h"
#include "ui/design/edge_treatment.h"
#include "ui/design/path_generator.h"

#include <cmath>

using platform::coregraphics::AffineTransform;
using platform::coregraphics::Path;
using platform::coregraphics::Point;
using platform::coregraphics::Size;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

// `rotation` first, then the move to `origin`.
AffineTransform RotatedThenMoved(double rotation, Point origin) {
  // The local point (0, 0) therefore lands exactly on origin. In the other order the move would be
  // turned as well: origin (100, 0) with a quarter turn would end at (0, 100).
  return AffineTransform::rotation(rotation).concat({1, 0, 0, 1, origin.x, origin.y});
}

}  // namespace

KVTx_VKCRectangleShapeGenerator::KVTx_VKCRectangleShapeGenerator() {
  setCorners(KVTx_VKCCornerTreatment());
  setEdges(KVTx_VKCEdgeTreatment());
}

void KVTx_VKCRectangleShapeGenerator::setCorners(const KVTx_VKCCornerTreatment& corner) {
  for (auto& slot : corners_) slot = corner.copy();
}

void KVTx_VKCRectangleShapeGenerator::setEdges(const KVTx_VKCEdgeTreatment& edge) {
  for (auto& slot : edges_) slot = edge.copy();
}

std::shared_ptr<KVTx_VKCCornerTreatment>
KVTx_VKCRectangleShapeGenerator::cornerTreatmentForPosition(uint64_t position) const {
  // The position is unsigned, so a negative argument arrives as a huge number and fails this one
  // test too.
  return position < 4 ? corners_[position] : nullptr;
}

std::shared_ptr<KVTx_VKCEdgeTreatment>
KVTx_VKCRectangleShapeGenerator::edgeTreatmentForPosition(uint64_t position) const {
  return position < 4 ? edges_[position] : nullptr;
}

Point KVTx_VKCRectangleShapeGenerator::cornerOffsetForPosition(uint64_t position) const {
  return position < 4 ? offsets_[position] : Point{};
}

Point KVTx_VKCRectangleShapeGenerator::cornerCoordsForPosition(uint64_t position,
                                                               Size viewSize) const {
  Point corner;
  switch (position) {
  case 1:
    corner = {viewSize.width, 0};
    break;
  case 2:
    corner = {viewSize.width, viewSize.height};
    break;
  case 3:
    corner = {0, viewSize.height};
    break;
  // Position 0 keeps the zero point. So does a position above 3, whose offset is also zero.
  default:
    break;
  }
  const Point offset = cornerOffsetForPosition(position);
  return {corner.x + offset.x, corner.y + offset.y};
}

// Measures from the direction of the next corner to that of the previous one. For the top-left
// corner of a 100 by 40 rectangle, the previous corner lies at π/2 and the next at 0, so the angle
// is π/2.
double KVTx_VKCRectangleShapeGenerator::angleOfCorner(uint64_t position, Size viewSize) const {
  const Point here = cornerCoordsForPosition(position, viewSize);
  const Point before = cornerCoordsForPosition((position + 3) % 4, viewSize);
  const Point after = cornerCoordsForPosition((position + 1) % 4, viewSize);
  double angle = std::atan2(before.y - here.y, before.x - here.x) -
                 std::atan2(after.y - here.y, after.x - here.x);
  // atan2 jumps from π to -π, so the difference can be a full turn short. At the bottom-right
  // corner it is -π/2 - π = -3π/2, which becomes π/2 here.
  if (angle < 0) angle += kTwoPi;
  return angle;
}

double KVTx_VKCRectangleShapeGenerator::angleOfEdge(uint64_t position, Size viewSize) const {
  const Point from = cornerCoordsForPosition(position, viewSize);
  const Point to = cornerCoordsForPosition((position + 1) % 4, viewSize);
  return std::atan2(to.y - from.y, to.x - from.x);
}

std::shared_ptr<const Path> KVTx_VKCRectangleShapeGenerator::pathForSize(Size size) {
  auto path = Path::create();
  // Written as a negated >= because every comparison with NaN is false; a plain < 0 test would let
  // NaN through. Zero passes and is drawn.
  if (!(size.width >= 0) || !(size.height >= 0)) return path;

  std::shared_ptr<KVTx_VKCPathGenerator> corner[4];
  double edge_angle[4];
  for (uint64_t i = 0; i < 4; ++i) {
    const double angle = angleOfCorner(i, size);
    const KVTx_VKCCornerTreatment* treatment = corners_[i].get();
    // Value type 0 is asked with the angle alone, type 1 with the size being drawn as well.
    if (treatment != nullptr && treatment->valueType() == 0) {
      corner[i] = treatment->pathGeneratorForCornerWithAngle(angle);
    } else if (treatment != nullptr && treatment->valueType() == 1) {
      corner[i] = treatment->pathGeneratorForCornerWithAngle(angle, size);
    } else {
      // Unknown value types (and a missing treatment) draw the corner sharp.
      corner[i] = KVTx_VKCPathGenerator::pathGenerator();
    }
    edge_angle[i] = angleOfEdge(i, size);
  }

  AffineTransform corner_transform[4];
  AffineTransform edge_transform[4];
  for (int i = 0; i < 4; ++i) {
    // Turns a piece drawn for the top-left corner into place, its local y axis pointing back along
    // the incoming edge. Top-left gets -π/2 + π/2 = 0, top-right 0 + π/2. Adding 3 finds the
    // previous edge; with a signed index, (i - 1) % 4 would be -1 for corner 0.
    corner_transform[i] =
        RotatedThenMoved(edge_angle[(i + 3) % 4] + kHalfPi, cornerCoordsForPosition(i, size));
  }
  double edge_length[4];
  // Needs a loop of its own: the start of the next corner piece is known only once all corner
  // transforms are set. If the pieces at both ends of a 100 wide top edge each take 10 of it, that
  // edge gets length 80.
  for (int i = 0; i < 4; ++i) {
    const Point end = corner_transform[i].apply(corner[i]->endPoint());
    edge_transform[i] = RotatedThenMoved(edge_angle[i], end);
    const int next = (i + 1) % 4;
    const Point next_start = corner_transform[next].apply(corner[next]->startPoint());
    edge_length[i] = std::hypot(next_start.x - end.x, next_start.y - end.y);
  }

  path->moveToPoint(nullptr, corner_transform[0].apply(corner[0]->startPoint()));
  corner[0]->appendToCGPath(*path, &corner_transform[0]);
  // Draws edges 0 to 2, each followed by the corner at its end. Edge 3 comes after the loop
  // because it ends at corner 0, which is already drawn.
  for (int i = 0; i < 3; ++i) {
    // The edge setters accept null, and a default treatment then takes that edge's place.
    const KVTx_VKCEdgeTreatment straight;
    const KVTx_VKCEdgeTreatment& edge = edges_[i] != nullptr ? *edges_[i] : straight;
    edge.pathGeneratorForEdgeWithLength(edge_length[i])->appendToCGPath(*path, &edge_transform[i]);
    corner[i + 1]->appendToCGPath(*path, &corner_transform[i + 1]);
  }
  const KVTx_VKCEdgeTreatment straight;
  const KVTx_VKCEdgeTreatment& last = edges_[3] != nullptr ? *edges_[3] : straight;
  last.pathGeneratorForEdgeWithLength(edge_length[3])->appendToCGPath(*path, &edge_transform[3]);
  path->closeSubpath();
  return path;
}

std::shared_ptr<KVTx_VKCShapeGenerating> KVTx_VKCRectangleShapeGenerator::copy() const {
  auto copy = std::make_shared<KVTx_VKCRectangleShapeGenerator>();
  for (int i = 0; i < 4; ++i) {
    // A null slot is carried over as null, replacing the default from the constructor. Positions
    // that shared one treatment get separate copies.
    copy->corners_[i] = corners_[i] != nullptr ? corners_[i]->copy() : nullptr;
    copy->edges_[i] = edges_[i] != nullptr ? edges_[i]->copy() : nullptr;
    copy->offsets_[i] = offsets_[i];
  }
  return copy;
}

// --- Curved rectangle ---

KVTx_VKCCurvedRectShapeGenerator::KVTx_VKCCurvedRectShapeGenerator()
    : rectGenerator_(KVTx_VKCRectangleShapeGenerator::init()),
      widthHeightCorner_(KVTx_VKCCurvedCornerTreatment::initWithSize({})),
      heightWidthCorner_(KVTx_VKCCurvedCornerTreatment::initWithSize({})) {
  // Opposite corners share one treatment object, so resizing it changes both. Neighbouring corners
  // are turned by a quarter, which swaps the horizontal and vertical sides, hence the second
  // object with width and height exchanged.
  rectGenerator_->setTopLeftCorner(widthHeightCorner_);
  rectGenerator_->setBottomRightCorner(widthHeightCorner_);
  rectGenerator_->setTopRightCorner(heightWidthCorner_);
  rectGenerator_->setBottomLeftCorner(heightWidthCorner_);
}

std::shared_ptr<KVTx_VKCCurvedRectShapeGenerator>
KVTx_VKCCurvedRectShapeGenerator::initWithCornerSize(Size size) {
  auto generator = init();
  generator->setCornerSize(size);
  return generator;
}

void KVTx_VKCCurvedRectShapeGenerator::setCornerSize(Size size) {
  cornerSize_ = size;
  widthHeightCorner_->setSize({size.width, size.height});
  heightWidthCorner_->setSize({size.height, size.width});
}

std::shared_ptr<const Path> KVTx_VKCCurvedRectShapeGenerator::pathForSize(Size size) {
  return rectGenerator_->pathForSize(size);
}

std::shared_ptr<KVTx_VKCShapeGenerating> KVTx_VKCCurvedRectShapeGenerator::copy() const {
  // Building a new generator keeps the sharing between opposite corners, which copying the inner
  // rectangle generator would break. Only the corner size is carried over.
  return initWithCornerSize(cornerSize_);
}

// --- Pill ---

KVTx_VKCPillShapeGenerator::KVTx_VKCPillShapeGenerator()
    : rectangleGenerator_(KVTx_VKCRectangleShapeGenerator::init()),
      cornerShape_(KVTx_VKCRoundedCornerTreatment::initWithRadius(0)) {
  rectangleGenerator_->setCorners(*cornerShape_);
}

std::shared_ptr<const Path> KVTx_VKCPillShapeGenerator::pathForSize(Size size) {
  const double radius = std::fmin(std::fabs(size.width), std::fabs(size.height)) * 0.5;
  // For 100 by 40 the radius is 20. New corners are installed on every call with a positive
  // radius, replacing whatever the rectangle generator held. A negative size also gets a radius,
  // through fabs, but the call below then returns an empty path.
  if (radius > 0)
    rectangleGenerator_->setCorners(*KVTx_VKCRoundedCornerTreatment::initWithRadius(radius));
  return rectangleGenerator_->pathForSize(size);
}

std::shared_ptr<KVTx_VKCShapeGenerating> KVTx_VKCPillShapeGenerator::copy() const {
  return init();
}

// --- Slanted rectangle ---

KVTx_VKCSlantedRectShapeGenerator::KVTx_VKCSlantedRectShapeGenerator()
    : rectangleGenerator_(KVTx_VKCRectangleShapeGenerator::init()) {}

void KVTx_VKCSlantedRectShapeGenerator::setSlant(double slant) {
  slant_ = slant;
  // With slant 10, a 100 by 40 size gives corners (10, 0), (110, 0), (90, 40) and (-10, 40), so
  // the outline reaches 10 beyond the size on both sides. Corner angles are computed from these
  // moved points.
  rectangleGenerator_->setTopLeftCornerOffset({slant, 0});
  rectangleGenerator_->setTopRightCornerOffset({slant, 0});
  rectangleGenerator_->setBottomLeftCornerOffset({-slant, 0});
  rectangleGenerator_->setBottomRightCornerOffset({-slant, 0});
}

std::shared_ptr<const Path> KVTx_VKCSlantedRectShapeGenerator::pathForSize(Size size) {
  return rectangleGenerator_->pathForSize(size);
}

std::shared_ptr<KVTx_VKCShapeGenerating> KVTx_VKCSlantedRectShapeGenerator::copy() const {
  auto copy = init();
  // Goes through the setter so that the new rectangle generator gets its offsets as well;
  // assigning slant_ alone would leave it upright.
  copy->setSlant(slant_);
  return copy;
}
