/*
 * Rebuilds the photo service's description of one photo as the messages the panorama feature
 * reads, and carries image keys between those messages and the engine's photo ids.
 * GPSPhotoMetadataFromTactile is the root: it hands each part to its own converter and sends each
 * navigation channel through GPSNavigationChannelFromTactile, which in turn uses the target,
 * location and size converters. Enum numbers pass through small mapping functions before they are
 * cast, so a number outside the tables becomes a fallback. Submessages are often read without a
 * presence test, which rests on an absent one reading as empty. The functions share no state and
 * can be called in any order.
 */
#include "panorama/services/photo_metadata_conversion.h"

#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <vector>

int32_t GPSImageFrontendTypeFromServing(int32_t frontend) {
  // The conditional binds looser than ||, so the whole test chooses between the number and 0: 13
  // stays 13, while 11, 12 and -1 become 0.
  return (frontend >= 1 && frontend <= 10) || frontend == 13 ? frontend : 0;
}
// One filter serves both directions because the two vocabularies use the same numbers. Filtering
// twice changes nothing, since 0 maps to 0.
int32_t GSPPHImageFrontendTypeFromGPS(int32_t frontend) {
  return GPSImageFrontendTypeFromServing(frontend);
}
int32_t GPSImageFormatFromServing(int32_t format) {
  // Unlike the frontends, 0 is a format that passes as itself, so the fallback has to be a
  // different number: 7 and -2 both give 1, 0 stays 0.
  return format >= 0 && format <= 4 ? format : 1;
}
int32_t GSPPHImageFormatFromGPS(int32_t format) {
  return GPSImageFormatFromServing(format);
}

// Presence is carried over separately from the value. A key without a frontend stays without one,
// but a key with frontend 11 comes out with the frontend set to 0.
ZRCRef<GPSImageKey> GPSImageKeyFromServing(const GSPPHImageKey& key) {
  auto out = GPSImageKey::create();
  if (key.hasId_p()) out->setId_p(key.id_p());
  if (key.hasFrontend()) {
    out->setFrontend(
        static_cast<GPSImageFrontendType>(GPSImageFrontendTypeFromServing(key.frontend())));
  }
  return out;
}

// Undoes GPSImageKeyFromServing for numbers the filter passes. A frontend that was already reduced
// to 0 on the way in stays 0 here.
ZRCRef<GSPPHImageKey> GSPPHImageKeyFromGPS(const GPSImageKey& key) {
  auto out = GSPPHImageKey::create();
  if (key.hasId_p()) out->setId_p(key.id_p());
  if (key.hasFrontend()) {
    out->setFrontend(
        static_cast<GSPPHImageFrontendType>(GSPPHImageFrontendTypeFromGPS(key.frontend())));
  }
  return out;
}

ZRCRef<GPSImageSize> GPSImageSizeFromZJGEOMSize(const KVTx_ZJGEOMSize& size) {
  // The two messages number width and height differently: copy by name.
  auto out = GPSImageSize::create();
  // Each side is tested on its own, so a size with only a width keeps its height unset. With
  // neither, the result is an empty message and not null, which lets callers set it without a
  // test.
  if (size.hasWidth()) out->setWidth(size.width());
  if (size.hasHeight()) out->setHeight(size.height());
  return out;
}

ZRCRef<GPSPhotoMetadata>
GPSPhotoMetadataFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d) {
  const KVTx_RNVPhotoMetadata& pm = *d.photoMetadata();
  auto out = GPSPhotoMetadata::create();
  // The key, attribution, description, render info and attributes are set whatever the input
  // holds, so a reader finds them present, though possibly empty.
  out->setImageKey(GPSImageKeyFromServing(*pm.imageKey()));
  out->setAttribution(GPSAttributionFromTactile(d));
  out->setDescription_p(GPSDescriptionFromTactile(*pm.description_p()));
  out->setRenderInfo(GPSRenderInfoFromServing(*pm.renderInfo()));
  out->setAttributes(GPSImageAttributesFromTactile(*pm.attributes()));
  // The presence test has to come before takedown() is touched: writing through that accessor
  // makes the submessage present, and a photo without a report link must come out with no takedown
  // at all.
  if (d.hasReportAProblemLink())
    out->takedown()->setReportAProblemURL(d.reportAProblemLink()->URL());
  ZRCObjectArray* channels = pm.navigationChannelArray();
  // Channels are converted one for one and in order, so position i means the same channel in both
  // messages.
  for (uint64_t i = 0; i < channels->count(); ++i) {
    out->navigationChannelArray()->addObject(ZRCMessageRef(
        GPSNavigationChannelFromTactile(*channels->objectAtIndexAs<KVTx_RNVNavigationChannel>(i))));
  }
  return out;
}

namespace {

// A link with anchor text as one credited entry; null for a link without one.
ZRCRef<GPSSingleAttribution> SingleAttributionFromLink(const KVTx_ZJTTLoggedLink& link) {
  if (!link.hasAnchorText()) return ZRCRef<GPSSingleAttribution>();
  auto out = GPSSingleAttribution::create();
  out->name()->setText(link.anchorText());
  // Only the anchor text decides whether there is an entry. The URL and image are copied without a
  // test, so a link with text alone still counts.
  out->setURL(link.URL());
  out->setThumbnailURL(link.image());
  return out;
}

}  // namespace

ZRCRef<GPSAttribution> GPSAttributionFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d) {
  auto out = GPSAttribution::create();
  if (d.attribution()->hasLink()) {
    if (auto account = SingleAttributionFromLink(*d.attribution()->link())) {
      out->accountArray()->addObject(ZRCMessageRef(std::move(account)));
    }
  }
  ZRCObjectArray* links = d.photoMetadata()->attribution()->copyrightLinkArray();
  for (uint64_t i = 0; i < links->count(); ++i) {
    if (auto copyright =
            SingleAttributionFromLink(*links->objectAtIndexAs<KVTx_ZJTTLoggedLink>(i))) {
      out->copyrightArray()->addObject(ZRCMessageRef(std::move(copyright)));
    }
  }
  return out;
}

ZRCRef<GPSDescription> GPSDescriptionFromTactile(const KVTx_RNVMetadataDescription& in) {
  auto out = GPSDescription::create();
  if (in.hasTypeSubtitle()) out->typeSubtitle()->setText(in.typeSubtitle());
  if (in.hasPlaceName()) out->placeName()->setText(in.placeName());
  if (in.hasDerivedTitle()) out->derivedTitle()->setText(in.derivedTitle());
  if (in.hasExplicitTitle()) out->explicitTitle()->setText(in.explicitTitle());
  ZRCObjectArray* lines = in.addressLineArray();
  for (uint64_t i = 0; i < lines->count(); ++i) {
    // The input holds plain strings where the output wants localized text messages, so each line
    // is wrapped in its own message. Count and order stay the same.
    auto line = KVTx_LocalizedTextProto::create();
    line->setText(lines->objectAtIndexAs<ZRCString>(i)->view());
    out->addressLineArray()->addObject(ZRCMessageRef(std::move(line)));
  }
  return out;
}

ZRCRef<GPSRenderInfo> GPSRenderInfoFromServing(const GSPPHRenderInfo& in) {
  auto out = GPSRenderInfo::create();
  // Frontend and format are set without a presence test, so both are always present in the result;
  // an absent one goes through the filter as whatever value its getter reads.
  out->setFrontend(
      static_cast<GPSImageFrontendType>(GPSImageFrontendTypeFromServing(in.frontend())));
  out->setImageFormat(static_cast<GPSImageFormat>(GPSImageFormatFromServing(in.imageFormat())));
  // A missing input size reads as an empty message, so an empty size is always set.
  out->setOriginalImageSize(GPSImageSizeFromZJGEOMSize(*in.originalImageSize()));
  out->tileInfo()->setTileSize(GPSImageSizeFromZJGEOMSize(*in.tileInfo()->tileSize()));
  return out;
}

ZRCRef<GPSImageAttributes> GPSImageAttributesFromTactile(const KVTx_RNVImageAttributes& in) {
  auto out = GPSImageAttributes::create();
  // Tested first, unlike the parts of the render info, so that a photo without a capture time has
  // no date instead of an empty one.
  if (in.hasCaptureTime()) out->setCaptureTime(GPSDateTimeFromTactile(*in.captureTime()));
  if (in.hasUploadTime()) out->setUploadTime(GPSDateTimeFromTactile(*in.uploadTime()));
  return out;
}

// Each component is carried only if present, which keeps the date as precise as it was sent: a
// year and month alone come out with day, hour and minute unset, not as a set default.
ZRCRef<GPSDateTime> GPSDateTimeFromTactile(const KVTx_RNVCivilDateTime& in) {
  auto out = GPSDateTime::create();
  if (in.hasYear()) out->setYear(in.year());
  if (in.hasMonth()) out->setMonth(in.month());
  if (in.hasDay()) out->setDay(in.day());
  if (in.hasHour()) out->setHour(in.hour());
  if (in.hasMinute()) out->setMinute(in.minute());
  if (in.hasPrecisionInSeconds()) out->setPrecisionInSeconds(in.precisionInSeconds());
  return out;
}

ZRCRef<ZRCObjectArray>
GPSThumbnailInfoArrayFromTactile(const KVTx_RNVTactilePhotoDescriptionProto& d, const char* tag) {
  // No URL gives a null reference, not an empty array, so a caller has to test the result before
  // asking for its count. GPSPhotoMetadataFromTactile does not call this; its result carries no
  // thumbnails.
  if (d.imageURL().empty()) return ZRCRef<ZRCObjectArray>();
  auto thumbnail = GPSThumbnailInfo::create();
  thumbnail->setURL(d.imageURL());
  if (tag != nullptr) thumbnail->setTag(tag);
  auto array = ZRCObjectArray::array();
  array->addObject(ZRCMessageRef(std::move(thumbnail)));
  return array;
}

// Latitude and longitude, orientation and elevation are tested as groups: once a group is present,
// all its numbers are set, so an orientation sent with only a heading also gets a roll and a tilt.
// The level is different, and tests each of its fields.
ZRCRef<GPSLocationInfo> GPSLocationInfoFromTactile(const KVTx_RNVLocationInfo& in) {
  auto out = GPSLocationInfo::create();
  if (in.hasLatLng()) {
    out->latLng()->setLat(in.latLng()->lat());
    out->latLng()->setLng(in.latLng()->lng());
  }
  if (in.hasOrientation()) {
    out->orientation()->setHeading(in.orientation()->heading());
    out->orientation()->setRoll(in.orientation()->roll());
    out->orientation()->setTilt(in.orientation()->tilt());
  }
  if (in.hasElevation()) {
    out->elevation()->setElevationMetersAboveEgm96(in.elevation()->elevationMetersAboveEgm96());
    out->elevation()->setElevationMetersAboveWgs84(in.elevation()->elevationMetersAboveWgs84());
  }
  if (in.hasLevel()) {
    const KVTx_RNVLevel& level = *in.level();
    // Set as a whole: a level without any field is still a level.
    auto outLevel = GPSLevel::create();
    if (level.hasPavoraLevelId()) outLevel->setPavoraLevelId(level.pavoraLevelId());
    if (level.hasOrdinal()) outLevel->setOrdinal(level.ordinal());
    if (level.hasLevelName()) outLevel->levelName()->setText(level.levelName());
    if (level.hasLevelNameAbbreviation()) {
      outLevel->levelNameAbbreviation()->setText(level.levelNameAbbreviation());
    }
    out->setLevel(std::move(outLevel));
  }
  return out;
}

ZRCRef<GPSTarget> GPSTargetFromTactile(const KVTx_RNVTarget& in) {
  auto out = GPSTarget::create();
  // Key and location are always set, the location even when it is empty; camera and description
  // appear only if the input has them.
  out->setImageKey(GPSImageKeyFromServing(*in.imageKey()));
  if (in.hasCamera()) {
    const KVTx_ZJGEOMCamera& camera = *in.camera();
    // A borrowed pointer to the camera that `out` owns. Asking for it makes the camera present,
    // hence the test above.
    GPSCamera* outCamera = out->camera();
    outCamera->location()->latLng()->setLat(camera.location()->latitude());
    outCamera->location()->latLng()->setLng(camera.location()->longitude());
    // The cast narrows the altitude to float; just below 8192 m neighbouring floats are about
    // 0.0005 m apart. Only the EGM96 elevation is filled here.
    outCamera->location()->elevation()->setElevationMetersAboveEgm96(
        static_cast<float>(camera.location()->altitude()));
    if (camera.hasScreenSize())
      outCamera->setScreenSize(GPSImageSizeFromZJGEOMSize(*camera.screenSize()));
    if (camera.hasFieldOfViewY()) outCamera->setFieldOfViewY(camera.fieldOfViewY());
  }
  out->setLocation(GPSLocationInfoFromTactile(*in.location()));
  if (in.hasDescription_p()) out->setDescription_p(GPSDescriptionFromTactile(*in.description_p()));
  return out;
}

namespace {

// Encodings 1 and 2 are the only ones either side knows.
bool KnownOverlayEncoding(int32_t encoding) {
  return encoding == 1 || encoding == 2;
}

// Whether an entry naming target `index` is the first to name one of the targets `named`
// marks; marks it.
bool FirstToName(int32_t index, std::vector<bool>& named) {
  // The order of the tests matters: the negative check comes before the cast to unsigned, and both
  // bounds before named[index]. With three targets, 3 and -1 are refused, and 1 is accepted once
  // and then refused. With no targets everything is refused.
  if (index < 0 || static_cast<uint64_t>(index) >= named.size() || named[index]) return false;
  named[index] = true;
  return true;
}

void CopyOverlay(const KVTx_RNVOverlay& in, GPSOverlay* out) {
  out->setSize(GPSImageSizeFromZJGEOMSize(*in.size()));
  out->setBytesPerEntry(in.bytesPerEntry());
  out->setMap(in.map());
}

}  // namespace

ZRCRef<GPSNavigationChannel> GPSNavigationChannelFromTactile(const KVTx_RNVNavigationChannel& in) {
  auto out = GPSNavigationChannel::create();
  out->setLocation(GPSLocationInfoFromTactile(*in.location()));
  // Kept as a plain number for the test below: 1 and 2 are carried across unchanged, while 4
  // leaves the output's channel number unset.
  const int32_t key = in.channel()->channel();
  // The local-cluster, user and sequence channels reach the photo model without a number.
  if (key == 1 || key == 2) {
    out->channel()->setChannel(static_cast<GPSNavigationChannelKey_Channel>(key));
  }
  ZRCObjectArray* targets = in.targets()->targetArray();
  // No target may be dropped or reordered: cursors, neighbours and verticals refer to targets by
  // position in this array, and one missing entry would make later indices point at the wrong
  // target.
  for (uint64_t i = 0; i < targets->count(); ++i) {
    out->targets()->targetArray()->addObject(
        ZRCMessageRef(GPSTargetFromTactile(*targets->objectAtIndexAs<KVTx_RNVTarget>(i))));
  }
  ZRCObjectArray* cursors = in.cursors()->cursorArray();
  for (uint64_t i = 0; i < cursors->count(); ++i) {
    const KVTx_RNVCursor& cursor = *cursors->objectAtIndexAs<KVTx_RNVCursor>(i);
    auto outCursor = GPSCursor::create();
    // Cursors are all kept, and their target index is copied without comparing it with the number
    // of targets, unlike for neighbours and verticals below.
    outCursor->setTargetIndex(cursor.targetIndex());
    if (cursor.hasPlane()) {
      outCursor->plane()->setNormalX(cursor.plane()->normalX());
      outCursor->plane()->setNormalY(cursor.plane()->normalY());
      outCursor->plane()->setNormalZ(cursor.plane()->normalZ());
      outCursor->plane()->setDistanceM(cursor.plane()->distanceM());
    }
    out->cursors()->cursorArray()->addObject(ZRCMessageRef(std::move(outCursor)));
  }
  if (in.hasOverlays()) {
    const KVTx_RNVOverlays& overlays = *in.overlays();
    auto outOverlays = GPSOverlays::create();
    if (overlays.hasCursorFormat()) {
      auto format = GPSCursorOverlayFormat::create();
      const int32_t encoding = overlays.cursorFormat()->encoding();
      if (KnownOverlayEncoding(encoding)) {
        // An unknown encoding is left out but the format message is still set, so a reader can
        // tell "format sent, encoding unknown" from "no format sent".
        format->setEncoding(static_cast<GPSCursorOverlayFormat_Encoding>(encoding));
      }
      outOverlays->setCursorFormat(std::move(format));
    }
    if (overlays.hasTargetFormat()) {
      auto format = GPSTargetOverlayFormat::create();
      const int32_t encoding = overlays.targetFormat()->encoding();
      if (KnownOverlayEncoding(encoding)) {
        format->setEncoding(static_cast<GPSTargetOverlayFormat_Encoding>(encoding));
      }
      outOverlays->setTargetFormat(std::move(format));
    }
    if (overlays.hasTarget()) CopyOverlay(*overlays.target(), outOverlays->target());
    if (overlays.hasCursor()) CopyOverlay(*overlays.cursor(), outOverlays->cursor());
    out->setOverlays(std::move(outOverlays));
  }
  // Whoever reads neighbours or verticals takes the first entry that names each target: one
  // naming a target again, or no target, carries nothing. Kept, each would be an object a
  // hundred times the few bytes it takes in the reply, which may send hundreds of thousands.
  ZRCObjectArray* neighbors = in.neighborArray();
  // One flag for each target, all false at first. Its size follows the targets and not the
  // neighbours, so a long list of repeats does not enlarge it.
  std::vector<bool> named(targets->count());
  for (uint64_t i = 0; i < neighbors->count(); ++i) {
    const KVTx_RNVNeighborTarget& neighbor = *neighbors->objectAtIndexAs<KVTx_RNVNeighborTarget>(i);
    // The first entry wins outright and nothing is merged: for three targets and neighbours 1, 1,
    // 3, -1, 0, 2 the result holds 1, 0, 2, and a hint found only on the second 1 is lost.
    if (!FirstToName(neighbor.targetIndex(), named)) continue;
    auto outNeighbor = GPSNeighborTarget::create();
    outNeighbor->setTargetIndex(neighbor.targetIndex());
    // Asked only when present: reading an absent hint would leave an empty one in the reply.
    if (neighbor.hasDirectionHint() && neighbor.directionHint()->hasLegacyYawDegrees()) {
      outNeighbor->directionHint()->setLegacyYawDegrees(
          neighbor.directionHint()->legacyYawDegrees());
    }
    out->neighborArray()->addObject(ZRCMessageRef(std::move(outNeighbor)));
  }
  ZRCObjectArray* verticals = in.verticalArray();
  // The flags are cleared because verticals are counted apart from neighbours; otherwise a target
  // already named by a neighbour would lose its vertical.
  named.assign(targets->count(), false);
  for (uint64_t i = 0; i < verticals->count(); ++i) {
    const int32_t index = verticals->objectAtIndexAs<KVTx_RNVVerticalTarget>(i)->targetIndex();
    if (!FirstToName(index, named)) continue;
    auto vertical = GPSVerticalTarget::create();
    vertical->setTargetIndex(index);
    out->verticalArray()->addObject(ZRCMessageRef(std::move(vertical)));
  }
  ZRCObjectArray* annotations = in.routeAnnotationArray();
  for (uint64_t i = 0; i < annotations->count(); ++i) {
    const KVTx_RNVRouteAnnotation& annotation =
        *annotations->objectAtIndexAs<KVTx_RNVRouteAnnotation>(i);
    auto outAnnotation = GPSRouteAnnotation::create();
    ZRCObjectArray* routes = annotation.routeArray();
    // Routes and headings are two separate lists, each copied in full by its own count. A route
    // with no name still gets an entry, so positions hold.
    for (uint64_t r = 0; r < routes->count(); ++r) {
      auto route = GPSNamedObject::create();
      route->name()->setText(routes->objectAtIndexAs<KVTx_RNVNamedObject>(r)->name());
      outAnnotation->routeArray()->addObject(ZRCMessageRef(std::move(route)));
    }
    KVTx_ZRCFloatArray* headings = annotation.compassHeadingDegArray();
    for (uint64_t h = 0; h < headings->count(); ++h) {
      outAnnotation->compassHeadingDegArray()->addValue(headings->valueAtIndex(h));
    }
    out->routeAnnotationArray()->addObject(ZRCMessageRef(std::move(outAnnotation)));
  }
  return out;
}

namespace geo_imagery_viewer::platform_ios {

int32_t FrontendFromGPSFrontend(int32_t frontend) {
  switch (frontend) {
  case 2:
    return 1;
  case 3:
    return 2;
  case 8:
    return 3;
  case 10:
    return 6;
  default:
    // 15 gives 1, while 14, 4 and -1 give 0. A key that went through GPSImageKeyFromServing never
    // gets here with 15, since that filter has already made it 0, so the result is then 0.
    return frontend > 14 ? 1 : 0;
  }
}
int32_t FrontendFromGSPPFrontend(int32_t frontend) {
  return FrontendFromGPSFrontend(frontend);
}

// The inverse holds for 1, 2, 3 and 6 only. A 1 that came from a number above 14 goes back as 2.
int32_t GPSFrontendFromFrontend(int32_t frontend) {
  switch (frontend) {
  case 1:
    return 2;
  case 2:
    return 3;
  case 3:
    return 8;
  case 6:
    return 10;
  default:
    return 0;
  }
}

// Expects an engine number, not a photo-metadata one: the same three frontends are 3, 8 and 10 in
// the other vocabulary, so map with FrontendFromGPSFrontend first.
bool IsWIXOServedFrontend(int32_t frontend) {
  return frontend == 2 || frontend == 3 || frontend == 6;
}

api::PhotoId PhotoIDFromGPSImageKey(const GPSImageKey& key) {
  api::PhotoId photo;
  photo.set_frontend(static_cast<api::PhotoId::Frontend>(FrontendFromGPSFrontend(key.frontend())));
  // An empty id is left unset, so has_id() tells whether there is one. The std::string is a copy,
  // and the photo id does not depend on the key afterwards.
  if (!key.id_p().empty()) photo.set_id(std::string(key.id_p()));
  return photo;
}

ZRCRef<GPSImageKey> GPSImageKeyFromPhotoID(const api::PhotoId& photo) {
  auto key = GPSImageKey::create();
  if (!photo.id().empty()) key->setId_p(photo.id());
  // Set even when the mapping gives 0, so the key always has a frontend, though it may lack an id.
  key->setFrontend(static_cast<GPSImageFrontendType>(GPSFrontendFromFrontend(photo.frontend())));
  return key;
}

}  // namespace geo_imagery_viewer::platform_ios
