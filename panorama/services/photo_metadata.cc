/*
 * Keeps a photo's metadata as a value with a read-only and a mutable form, and defines how the two
 * are copied, compared and hashed. Copies between the forms go through copyValuesFrom, so a newly
 * added value has to survive there. The image key is copied on its way in and out, which keeps
 * callers from changing it behind the metadata's back. isEqual and hash belong together: whatever
 * compares equal must hash alike.
 */
#include "panorama/services/photo_metadata.h"

#include "panorama/services/associated_feature.h"
#include "panorama/services/object_utils.h"
#include "platform/foundation/object.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <bit>
#include <functional>

namespace {

uint64_t HashOf(const std::optional<std::string>& text) {
  return text ? std::hash<std::string>()(*text) : 0;
}

// Order matters, and null elements are passed on, so "equal" has to cope with them.
template <typename T>
bool ArraysEqual(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b,
                 bool (*equal)(const T*, const T*)) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!equal(a[i].get(), b[i].get())) return false;
  }
  return true;
}

// Floors are compared by identity: two separately made floors with the same level and name count
// as different.
bool SameFloor(const IVPavoraIndoorFloor* a, const IVPavoraIndoorFloor* b) {
  return a == b;
}

bool EqualFeatures(const IVAssociatedFeature* a, const IVAssociatedFeature* b) {
  // The pointer test also covers two nulls; a null beside a feature is unequal.
  return a == b || (a != nullptr && a->isEqual(b));
}

}  // namespace

IVPavoraIndoorFloor::IVPavoraIndoorFloor(const GPSImageKey& imageKey, uint64_t levelId,
                                         std::optional<std::string> name, float ordinal,
                                         std::string abbreviation)
    : imageKey_(imageKey.copy()), levelId_(levelId), name_(std::move(name)), ordinal_(ordinal),
      abbreviation_(std::move(abbreviation)) {}

std::shared_ptr<IVPhotoMetadata> IVPhotoMetadata::initWithMetadata(const IVPhotoMetadata* other) {
  // From null comes an empty metadata object, not null.
  auto metadata = std::make_shared<IVPhotoMetadata>();
  if (other != nullptr) metadata->copyValuesFrom(*other);
  return metadata;
}

void IVPhotoMetadata::copyValuesFrom(const IVPhotoMetadata& other) {
  // Every value, the contributor's picture included so that a copy does not lose it; the key
  // is copied rather than shared.
  IVPhotoMetadata::operator=(other);
  // The assignment above left both objects sharing one key; this gives the copy its own. Floors
  // and features stay shared, and because floors compare by identity, that is what lets a copy
  // equal its source.
  imageKey_ = other.imageKey_ != nullptr ? other.imageKey_->copy() : nullptr;
}

ZRCRef<GPSImageKey> IVPhotoMetadata::imageKey() const {
  return imageKey_ != nullptr ? imageKey_->copy() : nullptr;
}

std::shared_ptr<IVPhotoMetadata> IVPhotoMetadata::copy() const {
  // The read-only form returns itself and duplicates nothing. The object must already be owned by
  // a shared_ptr, or shared_from_this() throws.
  return std::const_pointer_cast<IVPhotoMetadata>(shared_from_this());
}

std::shared_ptr<IVMutablePhotoMetadata> IVPhotoMetadata::mutableCopy() const {
  return IVMutablePhotoMetadata::initWithMetadata(this);
}

bool IVPhotoMetadata::isEqual(const IVPhotoMetadata* other) const {
  if (other == this) return true;
  if (other == nullptr || imageFormat_ != other->imageFormat_ || isIndoor_ != other->isIndoor_) {
    return false;
  }
  // If either key is missing, the pointers are compared, which is true only when both are null;
  // otherwise the keys are compared by content.
  const bool keys_equal = imageKey_ == nullptr || other->imageKey_ == nullptr
                              ? imageKey_.get() == other->imageKey_.get()
                              : imageKey_->isEqual(*other->imageKey_);
  const bool user_data_equal = IVObjectsEqualOrBothNil(userData_.get(), other->userData_.get());
  return keys_equal && user_data_equal && WIXOBaseURLString_ == other->WIXOBaseURLString_ &&
         title_ == other->title_ && attribution_ == other->attribution_ &&
         attributionURL_ == other->attributionURL_ &&
         copyrightMessage_ == other->copyrightMessage_ &&
         reportAProblemURL_ == other->reportAProblemURL_ && captureDate_ == other->captureDate_ &&
         ArraysEqual(floors_, other->floors_, &SameFloor) &&
         ArraysEqual(associatedFeatures_, other->associatedFeatures_, &EqualFeatures);
}

uint64_t IVPhotoMetadata::hash() const {
  uint64_t h = imageKey_ != nullptr ? imageKey_->hash() : 0;
  // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0. A missing date
  // also gives 0, a harmless collision.
  const uint64_t date =
      captureDate_ && *captureDate_ != 0 ? std::bit_cast<uint64_t>(*captureDate_) : 0;
  // The arrays add only their sizes: equal arrays have equal sizes, so this agrees with isEqual,
  // while metadata that differs only in which floors it holds shares a hash.
  for (uint64_t v :
       {HashOf(WIXOBaseURLString_), static_cast<uint64_t>(static_cast<int64_t>(imageFormat_)),
        HashOf(title_), HashOf(attribution_), HashOf(attributionURL_), HashOf(copyrightMessage_),
        HashOf(reportAProblemURL_), date, uint64_t{isIndoor_}, uint64_t{floors_.size()},
        uint64_t{associatedFeatures_.size()},
        userData_ != nullptr ? uint64_t{userData_->hash()} : 0}) {
    // Makes the order count: from h = 0, the values 1, 2 give 33 and 2, 1 give 63. Overflow wraps,
    // as the type is unsigned.
    h = 31 * h + v;
  }
  return h;
}

std::shared_ptr<IVMutablePhotoMetadata>
IVMutablePhotoMetadata::initWithImageKey(const GPSImageKey& key) {
  auto metadata = std::make_shared<IVMutablePhotoMetadata>();
  metadata->imageKey_ = key.copy();
  return metadata;
}

std::shared_ptr<IVMutablePhotoMetadata>
IVMutablePhotoMetadata::initWithMetadata(const IVPhotoMetadata* other) {
  auto metadata = std::make_shared<IVMutablePhotoMetadata>();
  if (other != nullptr) metadata->copyValuesFrom(*other);
  return metadata;
}

std::shared_ptr<IVPhotoMetadata> IVMutablePhotoMetadata::copy() const {
  // Makes a separate read-only object, so later setter calls on this one do not show in the copy.
  return IVPhotoMetadata::initWithMetadata(this);
}

void IVMutablePhotoMetadata::setImageKey(const GPSImageKey* key) {
  // Null is ignored and the present key stays; this setter cannot clear it.
  if (key != nullptr) imageKey_ = key->copy();
}
