#include "panorama/services/KVTPanorama.h"

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/photo_model.h"
#include "schemas/photo_places/localized_text.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/fileio/KVTProtoCoding.h"

namespace {

// Photo-metadata frontend of the Strayfox back end.
constexpr int32_t kStrayfoxFrontend = 2;
constexpr size_t kStrayfoxIDLength = 22;

bool IsStrayfoxBodyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool KVTIsStrayfoxID(std::string_view text) {
  if (text.size() != kStrayfoxIDLength) return false;
  // `i + 1 < size` stops before the last character, which has a narrower rule of its own below.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (!IsStrayfoxBodyChar(text[i])) return false;
  }
  // In URL-safe Base64 these four are 0, 16, 32 and 48, the values whose low four bits are zero.
  // Twenty-two characters carry 132 bits, so a 16-byte value (128 bits) leaves exactly four spare
  // bits at the end.
  const char last = text.back();
  return last == 'A' || last == 'Q' || last == 'g' || last == 'w';
}

std::string KVTPadPanoramaID(std::string encoded) {
  // The test keeps a length already divisible by four from gaining four dots: 14 characters get
  // two, 16 get none.
  if (encoded.size() % 4 != 0) encoded.append(4 - encoded.size() % 4, '.');
  return encoded;
}

ZRCRef<GPSImageKey> GPSImageKeyForStrayfoxID(std::string_view text) {
  auto key = GPSImageKey::create();
  key->setId_p(text);
  key->setFrontend(static_cast<GPSImageFrontendType>(kStrayfoxFrontend));
  return key;
}

std::shared_ptr<KVTPanoramaLink> KVTPanoramaLink::initWithPanoramaID(std::string panoramaID,
                                                                     double heading) {
  return std::make_shared<KVTPanoramaLink>(Private{}, std::move(panoramaID), heading);
}

std::shared_ptr<KVTPanorama> KVTPanorama::initWithPhotoMetadata(ZRCRef<GPSPhotoMetadata> metadata) {
  if (metadata == nullptr) return nullptr;
  return std::make_shared<KVTPanorama>(Private{}, std::move(metadata));
}

std::shared_ptr<KVTPanorama> KVTPanorama::initWithPhotoMetadata(ZRCRef<GPSPhotoMetadata> metadata,
                                                                std::string panoramaID) {
  auto panorama = initWithPhotoMetadata(std::move(metadata));
  // Replaces the ID the constructor derived, even where it derived none.
  if (panorama != nullptr) panorama->panoramaID_ = std::move(panoramaID);
  return panorama;
}

KVTPanorama::KVTPanorama(Private, ZRCRef<GPSPhotoMetadata> metadata)
    : photoMetadata_(std::move(metadata)) {
  // Reads the member, since the parameter has been moved from by now.
  panoramaID_ = panoramaIDFromImageKey(photoMetadata_->imageKey());
  const GPSNavigationChannel* channel = preferredNavChannel(*photoMetadata_);
  // Leaves links_ unset, whereas a channel that yields no target still stores an empty list at the
  // end.
  if (channel == nullptr) return;
  const GPSLatLng* latLng = channel->location()->latLng();
  coordinate_ = {latLng->lat(), latLng->lng()};
  std::vector<std::shared_ptr<KVTPanoramaLink>> links;
  // A link a target, as the photo's arrows: the same bound, the same walk.
  for (const IVReachedTarget& reached :
       IVDistinctReachedTargets(*channel, false, geo_imagery_viewer::api::kMaxNavArrows, "links",
                                [](const GPSTarget& target) {
                                  return target.location()->orientation()->hasHeading();
                                })) {
    links.push_back(
        KVTPanoramaLink::initWithPanoramaID(std::string(reached.target->imageKey()->id_p()),
                                            reached.target->location()->orientation()->heading()));
  }
  links_ = std::move(links);
}

GPSImageKey* KVTPanorama::imageKey() const {
  return photoMetadata_->imageKey();
}

std::optional<std::string> KVTPanorama::copyrightText() const {
  if (!photoMetadata_->hasAttribution()) return std::nullopt;
  ZRCObjectArray* copyrights = photoMetadata_->attribution()->copyrightArray();
  std::optional<std::string> text;
  for (uint64_t i = 0; i < copyrights->count(); ++i) {
    const GPSSingleAttribution& entry = *copyrights->objectAtIndexAs<GPSSingleAttribution>(i);
    // Skipped before the separator is added, so the names "A", none, "B" give "A. B".
    if (!entry.hasName()) continue;
    if (text.has_value()) {
      *text += ". ";
    } else {
      text.emplace();
    }
    *text += entry.name()->text();
  }
  return text;
}

bool KVTPanorama::isEqual(const KVTPanorama* other) const {
  if (other == this) return true;
  // Two panoramas without an ID are equal too, as two empty optionals are.
  return other != nullptr && other->panoramaID_ == panoramaID_;
}

ZRCRef<GPSImageKey> KVTPanorama::imageKeyFromPanoramaID(std::string_view panoramaID) {
  std::string text;
  text.reserve(panoramaID.size());
  for (char c : panoramaID) {
    if (c != '.') text.push_back(c);
  }
  if (text.empty()) return nullptr;
  // Has to come before decoding: 22 characters of this alphabet can also be read as Base64, and a
  // Strayfox ID must not be taken for a serialised key.
  if (KVTIsStrayfoxID(text)) return GPSImageKeyForStrayfoxID(text);
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_ZRCMessage> decoded = KVTWebsafeDecodeProto(&GPSImageKey::kZRCClass, text, &error);
  auto key = ZRCRef<GPSImageKey>::retain(ZRCMessageCast<GPSImageKey>(decoded.get()));
  // Bytes that happen to parse are not enough: a key lacking its frontend or id is dropped and the
  // text itself becomes the id. The decoding error is not read, as a failure ends in this same
  // branch.
  if (key == nullptr || !key->hasFrontend() || !key->hasId_p()) {
    return GPSImageKeyForStrayfoxID(text);
  }
  return key;
}

std::optional<std::string> KVTPanorama::panoramaIDFromImageKey(const GPSImageKey* key) {
  if (key == nullptr) return std::nullopt;
  if (key->frontend() == kStrayfoxFrontend) {
    if (!key->hasId_p()) return std::nullopt;
    return std::string(key->id_p());
  }
  std::optional<std::string> encoded = KVTWebsafeEncodeProto(key);
  if (!encoded.has_value()) return std::nullopt;
  // The dots carry no data; imageKeyFromPanoramaID removes them before it decodes.
  return KVTPadPanoramaID(std::move(*encoded));
}
