#pragma once

// kvtcore::vector::GLVectorMapEntity: the GL entity of vector-map content whose place in the
// drawing order is a fixed z ordering (image labels, image tiles, raster and area groups). The
// creator sets the ordering right after construction; it is never replaced: sorted bins read it
// while the entity sits in them, so a replacement would pull it from under their comparators.
// Pending orderings set through the base class do not reach `Ordering()`.
//
// Thread safety: as any GL entity; the ordering is written once before the entity is shared.

#include "Vector/base/entity_orderings.h"
#include "renderer/gl/gl_entity.h"

#include <memory>
#include <string>

namespace kvtcore::vector {

class GLVectorMapEntity : public renderer::GLEntity {
 public:
  GLVectorMapEntity() : ordering(0, 0, 0, 0, 0, 0) {}

  const renderer::EntityOrdering* Ordering() const override { return &ordering; }
  // A programming error: the process stops ("Forced crash").
  void SetOrdering(std::unique_ptr<renderer::EntityOrdering> replacement) override;
  // "<GLVectorMapEntity: order=<ordering>>".
  std::string StringValue() const override;

  ZOrdering ordering;

 protected:
  ~GLVectorMapEntity() override = default;
};

}  // namespace kvtcore::vector
