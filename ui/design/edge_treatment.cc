/*
 * Describes a shape's edge as a run of line segments: the base treatment adds a single straight
 * line, the triangle detours through an apex, and copy() rebuilds the object from its own
 * settings.
 */
#include "ui/design/edge_treatment.h"

#include "ui/design/path_generator.h"

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCEdgeTreatment::pathGeneratorForEdgeWithLength(double length) const {
  auto generator = KVTx_VKCPathGenerator::pathGenerator();
  generator->addLineToPoint({length, 0});
  return generator;
}

std::shared_ptr<KVTx_VKCEdgeTreatment> KVTx_VKCEdgeTreatment::copy() const {
  return std::make_shared<KVTx_VKCEdgeTreatment>();
}

std::shared_ptr<KVTx_VKCTriangleEdgeTreatment>
KVTx_VKCTriangleEdgeTreatment::initWithSize(double size, uint64_t style) {
  auto edge = std::make_shared<KVTx_VKCTriangleEdgeTreatment>();
  edge->size_ = size;
  edge->style_ = style;
  return edge;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCTriangleEdgeTreatment::pathGeneratorForEdgeWithLength(double length) const {
  auto generator = KVTx_VKCPathGenerator::pathGenerator();
  const double middle = length / 2;
  generator->addLineToPoint({middle - size_, 0});
  // Only style 1 cuts in; every other value, not just 0, points outward. Length 100, size 10 and
  // style 0 give (40, 0), (50, -10), (60, 0) and (100, 0).
  generator->addLineToPoint({middle, style_ == 1 ? size_ : -size_});
  generator->addLineToPoint({middle + size_, 0});
  generator->addLineToPoint({length, 0});
  return generator;
}

std::shared_ptr<KVTx_VKCEdgeTreatment> KVTx_VKCTriangleEdgeTreatment::copy() const {
  return initWithSize(size_, style_);
}
