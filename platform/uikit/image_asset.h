#pragma once

// Image assets: the variants of one image for different traits. The image that made the asset
// is drawn wherever no registered variant fits; a variant registered for the dark style is
// drawn wherever the traits are dark.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform::uikit {

class Image;
class TraitCollection;

class ImageAsset {
 public:
  // The asset of `owner`, which it refers to without owning it.
  explicit ImageAsset(std::weak_ptr<Image> owner) : owner_(std::move(owner)) {}

  // A later registration for the same traits replaces an earlier one.
  void registerImage(std::shared_ptr<Image> image, std::shared_ptr<const TraitCollection> traits);
  // The latest variant whose specified traits (style, contrast, scale) all equal the asked
  // traits (a scale the asked traits leave unspecified fits any); else the image that made the
  // asset (null once it is gone).
  std::shared_ptr<Image> imageWithTraitCollection(const TraitCollection& traits) const;
  // The same, but null when no registered variant fits.
  std::shared_ptr<Image> registeredImageWithTraitCollection(const TraitCollection& traits) const;

 private:
  const std::weak_ptr<Image> owner_;
  mutable foundation::Mutex mutex_;
  std::vector<std::pair<std::shared_ptr<const TraitCollection>, std::shared_ptr<Image>>>
      variants_ GUARDED_BY(mutex_);
};

}  // namespace platform::uikit
