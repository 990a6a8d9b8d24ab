/*
 * Builds, compares and copies sets of four corner treatments, and groups three such sets into a
 * scheme. Construction puts one shared treatment object in all four slots, while the setters and
 * copy() give each slot an object of its own. A slot may be null, and comparing, hashing and
 * copying each allow for that.
 */
#include "ui/design/shape_scheme.h"

#include "ui/design/corner_treatment.h"

#include <typeinfo>

KVTx_VKCShapeCategory::KVTx_VKCShapeCategory() {
  auto corner = KVTx_VKCRoundedCornerTreatment::initWithRadius(0);
  for (auto& slot : corners_) slot = corner;
}

std::shared_ptr<KVTx_VKCShapeCategory> KVTx_VKCShapeCategory::initCornersWithFamily(int64_t family,
                                                                                    double size) {
  // The Empty tag picks the constructor that leaves the slots null, so an unknown family ends up
  // with null corners instead of radius 0.
  auto category = std::shared_ptr<KVTx_VKCShapeCategory>(new KVTx_VKCShapeCategory(Empty{}));
  std::shared_ptr<KVTx_VKCCornerTreatment> corner;
  if (family == VKCShapeCornerFamilyRounded) {
    corner = KVTx_VKCRoundedCornerTreatment::initWithRadius(size);
  } else if (family == VKCShapeCornerFamilyCut) {
    corner = KVTx_VKCCutCornerTreatment::initWithCut(size);
  }
  for (auto& slot : category->corners_) slot = corner;
  return category;
}

void KVTx_VKCShapeCategory::setTopLeftCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& c) {
  // The copy cuts the link to the caller's object, so later changes to it do not reach the
  // category. Null clears the slot.
  corners_[0] = c != nullptr ? c->copy() : nullptr;
}
void KVTx_VKCShapeCategory::setTopRightCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& c) {
  corners_[1] = c != nullptr ? c->copy() : nullptr;
}
void KVTx_VKCShapeCategory::setBottomLeftCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& c) {
  corners_[2] = c != nullptr ? c->copy() : nullptr;
}
void KVTx_VKCShapeCategory::setBottomRightCorner(
    const std::shared_ptr<KVTx_VKCCornerTreatment>& c) {
  corners_[3] = c != nullptr ? c->copy() : nullptr;
}

bool KVTx_VKCShapeCategory::isEqual(const KVTx_VKCShapeCategory* other) const {
  // Identity is tested first, as it is the only way a category with a null corner can equal
  // anything.
  if (other == this) return true;
  // The dynamic classes must match exactly; a subclass object does not equal a base one.
  if (other == nullptr || typeid(*other) != typeid(*this)) return false;
  for (int i = 0; i < 4; ++i) {
    if (corners_[i] == nullptr || !corners_[i]->isEqual(other->corners_[i].get())) return false;
  }
  return true;
}

size_t KVTx_VKCShapeCategory::hash() const {
  size_t hash = 0;
  // XOR ignores the order of the corners, and equal hashes cancel in pairs: four alike corners
  // give 0 whatever their size. Equal categories still hash alike, and isEqual() tells the rest
  // apart.
  for (const auto& corner : corners_) hash ^= corner != nullptr ? corner->hash() : 0;
  return hash;
}

std::shared_ptr<KVTx_VKCShapeCategory> KVTx_VKCShapeCategory::copy() const {
  // Starts empty because the setters fill every slot, each with its own copy, even where the
  // source shared one object.
  auto copy = std::shared_ptr<KVTx_VKCShapeCategory>(new KVTx_VKCShapeCategory(Empty{}));
  copy->setTopLeftCorner(corners_[0]);
  copy->setTopRightCorner(corners_[1]);
  copy->setBottomLeftCorner(corners_[2]);
  copy->setBottomRightCorner(corners_[3]);
  return copy;
}

std::shared_ptr<KVTx_VKCShapeScheme> KVTx_VKCShapeScheme::initWithDefaults(int64_t defaults) {
  auto scheme = std::make_shared<KVTx_VKCShapeScheme>();
  if (defaults == 0) {
    scheme->small_ = KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyRounded, 4);
    scheme->medium_ = KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyRounded, 4);
    scheme->large_ = KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyRounded, 0);
  }
  return scheme;
}
