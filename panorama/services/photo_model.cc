/*
 * Turns one photo's metadata reply into the engine's photo description and the display metadata,
 * starting from initWithResponse. The camera is resolved first because the description copies its
 * location and rotation; the description comes next because associated features are placed with
 * its geoid offset. Navigation data is read from a channel picked by number, and arrows and floors
 * then pass through one shared filter over that channel's target table. Channel and target
 * pointers reach into the metadata message, so they are good only while it is held, whereas the
 * finished model keeps its texts as copies.
 */
#include "panorama/services/photo_model.h"

#include "geo/imagery/viewer/internal/util/legacy_maps.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/associated_feature.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "platform/foundation/string_format.h"
#include "platform/oslog/system_log.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

using geo_imagery_viewer::api::Photo;
using geo_imagery_viewer::api::PhotoId;
using geo_imagery_viewer::platform_ios::GPSImageKeyFromPhotoID;
using geo_imagery_viewer::platform_ios::IsWIXOServedFrontend;
using geo_imagery_viewer::platform_ios::PhotoIDFromGPSImageKey;

namespace {

// Channel numbers as the metadata carries them. preferredNavChannel tries them in this order, so a
// photo with channels 2 and 4 uses 2.
constexpr int32_t kChannelGlobal = 1;
constexpr int32_t kChannelPavoraMap = 2;
constexpr int32_t kChannelLocalCluster = 4;
// A photo served straight from its image-serving base URL.
constexpr int32_t kFrontendImageURL = 7;
// Compared with the render info's frontend when the projection format is chosen; a photo with this
// frontend never gets the explicit format.
constexpr int32_t kRenderFrontendStrayfox = 2;
constexpr int32_t kFormatPhoto = 3;
// The one overlay encoding decoded here. An overlay in another encoding is passed over and its map
// stays empty.
constexpr int32_t kLegacyEncoding = 2;
// Every associated feature gets this icon.
constexpr int64_t kAssociatedFeatureIconType = 1;
// A building's floors the floor picker lists: no building has more.
constexpr size_t kMaxFloors = 256;

// Adds no bounds check of its own: callers compare the index with count() first, or take it from
// TargetIndex or a reached entry, which have already been checked.
template <typename T>
T* ObjectAt(ZRCObjectArray* array, uint64_t index) {
  return array->objectAtIndexAs<T>(index);
}

// The image-serving base URL of a photo asked for by an empty id or by an image-serving
// frontend: the first non-empty URL tagged for it.
std::optional<std::string> WIXOBaseURLStringFromMetadata(const PhotoId& photo,
                                                         const GPSPhotoMetadata& metadata) {
  if (!photo.id().empty() && !IsWIXOServedFrontend(photo.frontend())) return std::nullopt;
  // A tagged thumbnail with an empty URL does not end the search, so a later one with the same tag
  // can still supply the base.
  ZRCObjectArray* thumbnails = metadata.thumbnailArray();
  for (uint64_t i = 0; i < thumbnails->count(); ++i) {
    const auto& thumbnail = *ObjectAt<GPSThumbnailInfo>(thumbnails, i);
    if (thumbnail.tag() == kIVPhotoModelSecureWIXOBaseURLThumbnailTag && !thumbnail.URL().empty()) {
      return std::string(thumbnail.URL());
    }
  }
  return std::nullopt;
}

// A target index usable in the channel's target table, or -1.
int32_t TargetIndex(bool present, int32_t index, const GPSNavigationChannel& channel) {
  // Presence is tested apart from the value because 0 is a valid slot: an absent index must not
  // pass for the first target. With 3 targets, 0 to 2 come back unchanged, while 3 and -1 give -1.
  if (!present || index < 0) return -1;
  return static_cast<uint64_t>(index) < channel.targets()->targetArray()->count() ? index : -1;
}

// Both halves of the key are needed, since an arrow or a floor hands the key on as the photo to go
// to.
bool HasUsableKey(const GPSTarget& target) {
  return target.imageKey()->hasFrontend() && !target.imageKey()->id_p().empty();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. For 1970-01-01, y becomes 1969.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are shifted by 399 to round down:
  // year -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, 0 for 1 March. For 1 January, m + 9 is 10, and (153 * 10 + 2) / 5
  // gives 306. The month must already be 1 to 12; the caller normalises it.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and the last constant moves day 0 from 1 March of year 0
  // to 1970-01-01. For that date era is 4 and doe is 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Callers sum up a whole pass and log each kind of refusal at most once, so a huge reply cannot
// flood the log.
void LogRefusal(const std::string& line) {
  platform::oslog::Log(platform::oslog::Level::kError, line);
}

// A label a distinct heading of each route annotation, the annotation's name shared by its
// headings in the reply but copied into each label: both are bounded here.
void AddRoadLabels(const GPSNavigationChannel& channel, Photo* photo) {
  namespace api = geo_imagery_viewer::api;
  ZRCObjectArray* annotations = channel.routeAnnotationArray();
  uint64_t left_out = 0;
  size_t longest = 0;
  for (uint64_t i = 0; i < annotations->count(); ++i) {
    const auto& annotation = *ObjectAt<GPSRouteAnnotation>(annotations, i);
    KVTx_ZRCFloatArray* headings = annotation.compassHeadingDegArray();
    // Both lists must have an entry: the text is read from route 0, and without a heading there is
    // nothing to label.
    if (annotation.routeArray()->count() == 0 || headings->count() == 0) continue;
    const std::string_view text =
        ObjectAt<GPSNamedObject>(annotation.routeArray(), 0)->name()->text();
    // Checked before any copy is made, as the text would be repeated for each heading. The whole
    // annotation is dropped, not cut short.
    if (text.size() > api::kMaxRoadLabelTextBytes) {
      longest = std::max(longest, text.size());
      continue;
    }
    // Distinct within one annotation only: two annotations that share a heading still give a label
    // each.
    std::unordered_set<uint32_t> seen;
    for (uint64_t h = 0; h < headings->count(); ++h) {
      const float heading = headings->valueAtIndex(h);
      if (!std::isfinite(heading)) continue;
      uint32_t bits;
      // Headings are compared by their bits, which gives an exact match and a plain integer to
      // hash. NaN and infinities were dropped just above.
      std::memcpy(&bits, &heading, sizeof bits);
      // 0.0 and -0.0 are equal but differ in their sign bit, so both are entered as 0. Headings 0,
      // -0 and 90 give two labels.
      if (!seen.insert(heading == 0 ? 0 : bits).second) continue;
      // The bound covers the labels of all annotations together. The loop runs on past it to count
      // what is left out, and repeats were skipped earlier, so they do not inflate that count.
      if (photo->road_labels_size() >= api::kMaxRoadLabels) {
        ++left_out;
        continue;
      }
      auto* label = photo->add_road_labels();
      label->set_text(std::string(text));
      label->set_heading(heading);
    }
  }
  if (longest > 0) {
    LogRefusal(platform::foundation::StringWithFormat(
        "Refused a panorama road label of %zu bytes: past the bound of %zu bytes", longest,
        api::kMaxRoadLabelTextBytes));
  }
  if (left_out > 0) {
    LogRefusal(platform::foundation::StringWithFormat(
        "Refused %llu panorama road labels: past the bound of %d a photo",
        static_cast<unsigned long long>(left_out), api::kMaxRoadLabels));
  }
}

// Expects a camera already resolved by IVCameraLocationFromMetadata, and copies its pose instead
// of reading the channel again, so the model's camera and the engine's photo agree.
Photo CreateJetloPhotoFromGPMSProto(const GPSPhotoMetadata& m, const PhotoId& photoId,
                                    const maps_shared::geom::Camera& camera, bool useGeoIDOffset) {
  Photo photo;
  *photo.mutable_id() = photoId;
  *photo.mutable_location() = camera.location();
  *photo.mutable_orientation() = camera.rotation();

  if (useGeoIDOffset) {
    // Passes false whatever pose placed the camera, so the offset comes from the preferred channel
    // even when the camera was taken from the map channel.
    if (const GPSNavigationChannel* c = IVNavigationChannel(m, false);
        c != nullptr && c->hasLocation() && c->location()->hasElevation()) {
      const GPSElevation& e = *c->location()->elevation();
      // The offset is a difference, so one height alone leaves it unset instead of yielding a
      // bogus value. Heights of 67.7 m above WGS84 and 12.4 m above EGM96 give 55.3 m.
      if (e.hasElevationMetersAboveWgs84() && e.hasElevationMetersAboveEgm96()) {
        photo.set_egm96_offset_from_wgs84(e.elevationMetersAboveWgs84() -
                                          e.elevationMetersAboveEgm96());
      }
    }
  }
  if (std::optional<std::string> base = WIXOBaseURLStringFromMetadata(photoId, m);
      base && !base->empty()) {
    // The photo keeps the id it was asked for; the tile id alone carries the base URL in place of
    // an ordinary id.
    photo.mutable_tile_id()->set_frontend(static_cast<PhotoId::Frontend>(kFrontendImageURL));
    photo.mutable_tile_id()->set_id(*base);
  }

  const GPSRenderInfo& info = *m.renderInfo();
  const int32_t width = info.originalImageSize()->width();
  const int32_t height = info.originalImageSize()->height();
  photo.mutable_original_size()->set_width(width);
  photo.mutable_original_size()->set_height(height);
  photo.mutable_tile_size()->set_width(info.tileInfo()->tileSize()->width());
  photo.mutable_tile_size()->set_height(info.tileInfo()->tileSize()->height());
  if (info.panorama()->hasEquirectangularSize()) {
    const GPSImageSize& e = *info.panorama()->equirectangularSize();
    // The equirectangular size is set only where it differs from the original size, and the offset
    // only along with it. An offset that accompanies an equal size is therefore not passed on.
    if (e.width() != width || e.height() != height) {
      photo.mutable_equirectangular_size()->set_width(e.width());
      photo.mutable_equirectangular_size()->set_height(e.height());
      if (info.panorama()->hasEquirectangularOffset()) {
        photo.mutable_equirectangular_offset()->set_width(
            info.panorama()->equirectangularOffset()->width());
        photo.mutable_equirectangular_offset()->set_height(
            info.panorama()->equirectangularOffset()->height());
      }
    }
  } else if (info.frontend() != kRenderFrontendStrayfox && info.imageFormat() == kFormatPhoto &&
             height >= 1 && width >= 1) {
    // Reached only when the metadata gives no equirectangular size. A zero width or height also
    // leaves the format unset.
    photo.set_projection_format(static_cast<geo_imagery_viewer::api::ProjectionFormat>(2));
  }

  // Both maps are created ahead of the early return below, so a photo without any channel still
  // has them, empty.
  photo.mutable_depth_map();
  photo.mutable_click_to_go_map();
  const GPSNavigationChannel* p = preferredNavChannel(m);
  if (p == nullptr) return photo;

  // One arrow a target: more neighbours pointing at it would only copy its id again.
  for (const IVReachedTarget& reached : IVDistinctReachedTargets(
           *p, false, geo_imagery_viewer::api::kMaxNavArrows, "navigation arrows",
           [](const GPSTarget& target) { return target.location()->hasLatLng(); })) {
    // The entry indexes neighborArray because the filter was called with verticals false. It is
    // the first neighbour naming this target, so that one's heading wins over later duplicates.
    const auto& neighbor = *ObjectAt<GPSNeighborTarget>(p->neighborArray(), reached.entry);
    const GPSTarget& target = *reached.target;
    auto* arrow = photo.add_nav_arrows();
    *arrow->mutable_id() = PhotoIDFromGPSImageKey(*target.imageKey());
    arrow->mutable_location()->set_latitude(target.location()->latLng()->lat());
    arrow->mutable_location()->set_longitude(target.location()->latLng()->lng());
    // Without a hint the heading stays unset, which keeps it apart from a real heading of 0.
    if (neighbor.directionHint()->hasLegacyYawDegrees()) {
      arrow->set_heading(neighbor.directionHint()->legacyYawDegrees());
    }
  }
  AddRoadLabels(*p, &photo);

  const GPSOverlays& overlays = *p->overlays();
  if (overlays.cursorFormat()->encoding() == kLegacyEncoding && !overlays.cursor()->map().empty()) {
    // A corrupt map stays empty; the rest of the photo is unaffected.
    if (!geo_imagery_viewer::api::DeserializeLegacyPlanarDepthMap(overlays.cursor()->map(),
                                                                  photo.mutable_depth_map())
             .ok()) {
      photo.mutable_depth_map()->Clear();
    }
  }
  if (overlays.targetFormat()->encoding() == kLegacyEncoding && !overlays.target()->map().empty()) {
    if (!geo_imagery_viewer::api::DeserializeLegacyClickToGoPanoMap(overlays.target()->map(),
                                                                    photo.mutable_click_to_go_map())
             .ok()) {
      // The map and its target list are cleared together, so neither is left without the other
      // after a failed decode.
      photo.mutable_click_to_go_map()->clear_map();
      photo.mutable_click_to_go_map()->clear_target();
    }
  }
  return photo;
}

// Lets display fields be either absent or at least one character long, so readers need not test
// for both.
std::optional<std::string> NonEmpty(std::string_view text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::vector<IVReachedTarget>
IVDistinctReachedTargets(const GPSNavigationChannel& channel, bool verticals, size_t max,
                         const char* what, const std::function<bool(const GPSTarget&)>& usable) {
  ZRCObjectArray* entries = verticals ? channel.verticalArray() : channel.neighborArray();
  std::vector<IVReachedTarget> reached;
  // Holds table indices, not photo ids: two table slots with the same id count as two targets.
  std::unordered_set<int32_t> seen;
  uint64_t left_out = 0;
  size_t longest = 0;
  for (uint64_t i = 0; i < entries->count(); ++i) {
    const int32_t index =
        verticals ? TargetIndex(ObjectAt<GPSVerticalTarget>(entries, i)->hasTargetIndex(),
                                ObjectAt<GPSVerticalTarget>(entries, i)->targetIndex(), channel)
                  : TargetIndex(ObjectAt<GPSNeighborTarget>(entries, i)->hasTargetIndex(),
                                ObjectAt<GPSNeighborTarget>(entries, i)->targetIndex(), channel);
    if (index < 0 || seen.count(index) > 0) continue;
    const auto& target = *ObjectAt<GPSTarget>(channel.targets()->targetArray(), index);
    if (!HasUsableKey(target) || !usable(target)) continue;
    // Marked before the length and count checks, so a target refused by either is dealt with once
    // however many entries name it. With max 1 and indices 2, 2, 0, entry 0 is kept, entry 1
    // skipped, and left_out ends at 1.
    seen.insert(index);
    const size_t id_bytes = target.imageKey()->id_p().size();
    if (id_bytes > geo_imagery_viewer::api::kMaxPhotoIdBytes) {
      longest = std::max(longest, id_bytes);
      continue;
    }
    if (reached.size() >= max) {
      ++left_out;
      continue;
    }
    // The position is kept so that callers can read the entry's own fields, such as a neighbour's
    // heading. The pointer goes into the channel's target table and must not outlive it.
    reached.push_back({i, &target});
  }
  if (longest > 0) {
    LogRefusal(platform::foundation::StringWithFormat(
        "Refused a panorama target id of %zu bytes for %s: past the bound of %zu bytes", longest,
        what, geo_imagery_viewer::api::kMaxPhotoIdBytes));
  }
  if (left_out > 0) {
    LogRefusal(platform::foundation::StringWithFormat(
        "Refused %llu panorama %s: past the bound of %zu a photo",
        static_cast<unsigned long long>(left_out), what, max));
  }
  return reached;
}

GPSNavigationChannel* navChannelWithKey(const GPSPhotoMetadata& metadata, int32_t channel) {
  ZRCObjectArray* channels = metadata.navigationChannelArray();
  for (uint64_t i = 0; i < channels->count(); ++i) {
    auto* candidate = ObjectAt<GPSNavigationChannel>(channels, i);
    if (candidate->channel()->channel() == channel) return candidate;
  }
  return nullptr;
}

GPSNavigationChannel* preferredNavChannel(const GPSPhotoMetadata& metadata) {
  for (int32_t key : {kChannelGlobal, kChannelPavoraMap, kChannelLocalCluster}) {
    if (auto* channel = navChannelWithKey(metadata, key)) return channel;
  }
  return nullptr;
}

GPSNavigationChannel* IVNavigationChannel(const GPSPhotoMetadata& metadata, bool preferMapChannel) {
  if (preferMapChannel) {
    if (auto* channel = navChannelWithKey(metadata, kChannelPavoraMap)) return channel;
  }
  return preferredNavChannel(metadata);
}

maps_shared::geom::Camera IVCameraLocationFromMetadata(const GPSPhotoMetadata& metadata,
                                                       bool useSnappedPose) {
  maps_shared::geom::Camera camera;
  const GPSNavigationChannel* c = IVNavigationChannel(metadata, useSnappedPose);
  // The default stands both for a channel without an EGM96 height and for no channel at all; in
  // the latter case latitude and longitude are 0 as well.
  double altitude = IVPhotoModel::kDefaultAltitudeMeters;
  if (c != nullptr && c->location()->elevation()->hasElevationMetersAboveEgm96()) {
    altitude = c->location()->elevation()->elevationMetersAboveEgm96();
  }
  camera.mutable_location()->set_latitude(c != nullptr ? c->location()->latLng()->lat() : 0);
  camera.mutable_location()->set_longitude(c != nullptr ? c->location()->latLng()->lng() : 0);
  camera.mutable_location()->set_altitude(altitude);
  // The rotation always comes from the global channel, whichever channel placed the camera.
  if (const GPSNavigationChannel* global = navChannelWithKey(metadata, kChannelGlobal)) {
    const GPSRotation& r = *global->location()->orientation();
    camera.mutable_rotation()->set_heading(r.heading());
    camera.mutable_rotation()->set_tilt(r.tilt());
    camera.mutable_rotation()->set_roll(r.roll());
  }
  return camera;
}

// The steps depend on one another: camera, then photo description, then display metadata. A caller
// gets the model only once all three are filled in.
std::shared_ptr<IVPhotoModel>
IVPhotoModel::initWithResponse(const IVMetadataResponse& response, const PhotoId& photoID,
                               bool useSnappedPose, bool useGeoIDOffset,
                               const std::shared_ptr<IVCoordinateUtils>& coordinateUtils) {
  const ZRCRef<GPSPhotoMetadata>& held = response.metadataProto();
  const GPSPhotoMetadata& m = held != nullptr ? *held : *GPSPhotoMetadata::create();
  auto model = std::make_shared<IVPhotoModel>();
  model->photoID_ = photoID;
  model->camera_ = IVCameraLocationFromMetadata(m, useSnappedPose);
  model->photoData_ = CreateJetloPhotoFromGPMSProto(m, photoID, model->camera_, useGeoIDOffset);

  auto display = IVMutablePhotoMetadata::initWithImageKey(*GPSImageKeyFromPhotoID(photoID));
  display->WIXOBaseURLString_ = WIXOBaseURLStringFromMetadata(photoID, m);
  const GPSDescription& d = *m.description_p();
  // The first non-empty text wins, in the order explicit title, derived title, place name.
  for (std::string_view text :
       {d.explicitTitle()->text(), d.derivedTitle()->text(), d.placeName()->text()}) {
    if (!text.empty()) {
      display->title_ = std::string(text);
      break;
    }
  }
  // Last resort for the title: only the first address line is tried, and if it is empty the title
  // stays absent.
  if (!display->title_ && d.addressLineArray()->count() > 0) {
    display->title_ = NonEmpty(ObjectAt<KVTx_LocalizedTextProto>(d.addressLineArray(), 0)->text());
  }

  const GPSAttribution& a = *m.attribution();
  // The lists are searched in order of preference, and the first entry with a name settles the
  // name and both URLs. They come from one entry, so a credit is never paired with another's link,
  // even if that leaves a URL absent.
  for (ZRCObjectArray* list :
       {a.agencyArray(), a.photographerArray(), a.accountArray(), a.copyrightArray()}) {
    bool found = false;
    for (uint64_t i = 0; i < list->count() && !found; ++i) {
      const auto& entry = *ObjectAt<GPSSingleAttribution>(list, i);
      if (entry.name()->text().empty()) continue;
      display->attribution_ = std::string(entry.name()->text());
      display->attributionURL_ = NonEmpty(entry.URL());
      display->attributionPhotoURL_ = NonEmpty(entry.thumbnailURL());
      found = true;
    }
    if (found) break;
  }
  if (a.copyrightArray()->count() > 0) {
    display->copyrightMessage_ =
        NonEmpty(ObjectAt<GPSSingleAttribution>(a.copyrightArray(), 0)->name()->text());
  }
  display->reportAProblemURL_ = NonEmpty(m.takedown()->reportAProblemURL());

  if (m.attributes()->hasCaptureTime()) {
    const GPSDateTime& t = *m.attributes()->captureTime();
    if (t.hasYear() && t.hasMonth()) {
      // Out-of-range months and days roll over, as calendar arithmetic does.
      const int64_t month0 = static_cast<int64_t>(t.month()) - 1;
      // Month 14 of 2023 has month0 13, which carries one year and leaves month 2: February 2024.
      const int64_t year = static_cast<int64_t>(t.year()) + (month0 >= 0 ? month0 / 12 : -1);
      const int64_t month = (month0 % 12 + 12) % 12 + 1;
      const int64_t day = t.hasDay() && t.day() != 0 ? t.day() : 1;
      // The day is added as an offset to the first of the month, so 31 April lands on 1 May.
      // DaysFromCivil thus gets only day 1.
      int64_t seconds = (DaysFromCivil(year, month, 1) + day - 1) * 86400;
      if (t.hasHour()) seconds += static_cast<int64_t>(t.hour()) * 3600;
      if (t.hasMinute()) seconds += static_cast<int64_t>(t.minute()) * 60;
      display->captureDate_ = static_cast<double>(seconds);
    }
  }

  if (const GPSNavigationChannel* p = preferredNavChannel(m)) {
    // The bound applies in reply order, before the sort below, so past it the later entries are
    // dropped, not the lowest floors.
    for (const IVReachedTarget& reached :
         IVDistinctReachedTargets(*p, true, kMaxFloors, "floors", [](const GPSTarget& target) {
           return !target.location()->level()->levelNameAbbreviation()->text().empty();
         })) {
      const GPSTarget& target = *reached.target;
      const GPSLevel& level = *target.location()->level();
      display->floors_.push_back(std::make_shared<IVPavoraIndoorFloor>(
          *target.imageKey(), level.pavoraLevelId(), NonEmpty(level.levelName()->text()),
          level.ordinal(), std::string(level.levelNameAbbreviation()->text())));
    }
    // Highest floor first; floors of one ordinal by abbreviation.
    std::stable_sort(display->floors_.begin(), display->floors_.end(),
                     [](const auto& x, const auto& y) {
                       // Ordinals decide first, and abbreviations only break ties. Floors equal in
                       // both keep their reply order, as the sort is stable.
                       if (x->ordinal() != y->ordinal()) return x->ordinal() > y->ordinal();
                       return x->abbreviation() < y->abbreviation();
                     });
  }
  if (const GPSNavigationChannel* p = preferredNavChannel(m)) {
    // Must follow the camera and the photo description, since each feature is placed with the
    // camera pose and the geoid offset stored there.
    ZRCObjectArray* features = p->associatedFeatureArray();
    for (uint64_t i = 0; i < features->count(); ++i) {
      display->associatedFeatures_.push_back(IVAssociatedFeature::initWithMetadataProto(
          *ObjectAt<GPSAssociatedFeature>(features, i), model->camera_, kAssociatedFeatureIconType,
          coordinateUtils, model->photoData_.egm96_offset_from_wgs84()));
    }
  }
  display->userData_ = response.userMetadata();
  display->imageFormat_ = m.renderInfo()->imageFormat();
  model->photoMetadata_ = display;
  return model;
}

void IVPhotoModel::setPhotoHandle(const geo_imagery_viewer::api::PhotoHandle& handle) {
  photoHandle_.id = handle.id;
}
