// Frontend, format and key mappings, and the photo service's description turned into photo
// metadata.

#include "panorama/services/photo_metadata_conversion.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace kvt_photo_metadata_conversion_test {

using namespace geo_imagery_viewer::platform_ios;

TEST_CASE("frontend and format numbers map between the vocabularies") {
  struct Case {
    int32_t in;
    int32_t engine;   // FrontendFromGPSFrontend
    int32_t serving;  // GPSImageFrontendTypeFromServing
  };
  // The rows sit on both sides of each limit: 10 and 11, 12 and 13, 14 and 15. 13 and 15 show that
  // the two mappings are independent: 13 passes the serving filter but is 0 for the engine, and 15
  // is the reverse.
  const Case cases[] = {{2, 1, 2},  {3, 2, 3},  {8, 3, 8},   {10, 6, 10}, {4, 0, 4}, {15, 1, 0},
                        {11, 0, 0}, {12, 0, 0}, {13, 0, 13}, {14, 0, 0},  {0, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(FrontendFromGPSFrontend(c.in) == c.engine);
    CHECK(FrontendFromGSPPFrontend(c.in) == c.engine);
    CHECK(GPSImageFrontendTypeFromServing(c.in) == c.serving);
  }
  // The round trip starts from engine numbers because only these four have a counterpart; 4 and 7
  // below have none and fall to 0.
  for (int32_t engine : {1, 2, 3, 6})
    CHECK(FrontendFromGPSFrontend(GPSFrontendFromFrontend(engine)) == engine);
  CHECK(GPSFrontendFromFrontend(4) == 0);
  CHECK(GPSFrontendFromFrontend(7) == 0);
  // 7 and -2 lie beyond either end of the accepted range, and 4 is its last member.
  CHECK(GPSImageFormatFromServing(7) == 1);
  CHECK(GPSImageFormatFromServing(4) == 4);
  CHECK(GPSImageFormatFromServing(-2) == 1);
}

TEST_CASE("an empty photo id and its image key convert into each other without an id") {
  // A default photo id has frontend 0 and no id. Both mappings take 0 to 0, so the key and the way
  // back must show neither a frontend nor a made-up empty id.
  ZRCRef<GPSImageKey> key = GPSImageKeyFromPhotoID(geo_imagery_viewer::api::PhotoId());
  CHECK(key->frontend() == 0);
  CHECK_FALSE(key->hasId_p());
  const geo_imagery_viewer::api::PhotoId back = PhotoIDFromGPSImageKey(*key);
  CHECK(back.frontend() == 0);
  CHECK_FALSE(back.has_id());

  geo_imagery_viewer::api::PhotoId wixo;
  wixo.set_frontend(geo_imagery_viewer::api::PhotoId::FRONTEND_WIXO_GUESSABLE_MEDIA);
  wixo.set_id("abc");
  // Two conversions in a row: the engine's 6 becomes 10 in the photo metadata key, and 10 passes
  // the filter to the serving key unchanged.
  ZRCRef<GSPPHImageKey> serving = GSPPHImageKeyFromGPS(*GPSImageKeyFromPhotoID(wixo));
  CHECK(serving->frontend() == 10);
  CHECK(serving->id_p() == "abc");
}

// A description with two titles, an unnamed and a named copyright link, and one channel of
// the local cluster whose target has no camera and whose cursor format is unknown.
ZRCRef<KVTx_RNVTactilePhotoDescriptionProto> Description() {
  auto d = KVTx_RNVTactilePhotoDescriptionProto::create();
  KVTx_RNVPhotoMetadata* pm = d->photoMetadata();
  // 11 falls in the gap between 10 and 13, so the converted key must read 0 while its id survives.
  pm->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(11));
  pm->imageKey()->setId_p("k");
  pm->renderInfo()->setImageFormat(GSPPHImageFormat_Photo);
  pm->description_p()->setExplicitTitle("Explicit");
  pm->description_p()->setDerivedTitle("Derived");
  pm->description_p()->addressLineArray()->addObject(ZRCString::create("1 Main St"));
  // This link has a URL, so the missing anchor text is the only reason for it to be dropped.
  auto unnamed = KVTx_ZJTTLoggedLink::create();
  unnamed->setURL("https://a.invalid/");
  pm->attribution()->copyrightLinkArray()->addObject(ZRCMessageRef(std::move(unnamed)));
  auto named = KVTx_ZJTTLoggedLink::create();
  named->setAnchorText("Owner");
  named->setURL("https://b.invalid/");
  pm->attribution()->copyrightLinkArray()->addObject(ZRCMessageRef(std::move(named)));
  auto channel = KVTx_RNVNavigationChannel::create();
  channel->channel()->setChannel(static_cast<RNVNavigationChannelKey_Channel>(4));
  // The empty target is needed by the neighbour below: with no targets, index 0 would name nothing
  // and the neighbour would be discarded.
  channel->targets()->targetArray()->addObject(ZRCMessageRef(KVTx_RNVTarget::create()));
  // Setting an encoding of 0 makes the cursor format present with a value outside 1 and 2, the
  // case where the format is kept and its encoding is not.
  channel->overlays()->cursorFormat()->setEncoding(static_cast<RNVCursorOverlayFormat_Encoding>(0));
  auto neighbor = KVTx_RNVNeighborTarget::create();
  neighbor->setTargetIndex(0);
  neighbor->directionHint()->setLegacyYawDegrees(90);
  channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  pm->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  return d;
}

TEST_CASE("a photo description becomes photo metadata field by field") {
  auto d = Description();
  ZRCRef<GPSPhotoMetadata> m = GPSPhotoMetadataFromTactile(*d);
  CHECK(m->imageKey()->frontend() == 0);  // secure image serving is not a frontend here
  CHECK(m->imageKey()->id_p() == "k");
  CHECK(m->renderInfo()->imageFormat() == 3);
  // The input never sets an original size; the converter sets an empty one all the same.
  CHECK(m->renderInfo()->hasOriginalImageSize());
  CHECK(m->description_p()->explicitTitle()->text() == "Explicit");
  CHECK(m->description_p()->derivedTitle()->text() == "Derived");
  // REQUIRE stops the test case on failure, unlike CHECK. The later ones guard a read of element 0
  // in the same way.
  REQUIRE(m->description_p()->addressLineArray()->count() == 1);
  CHECK(m->attribution()->accountArray()->count() == 0);
  REQUIRE(m->attribution()->copyrightArray()->count() == 1);
  // The surviving entry is the second input link, moved up to index 0.
  CHECK(m->attribution()->copyrightArray()->objectAtIndexAs<GPSSingleAttribution>(0)->URL() ==
        "https://b.invalid/");
  CHECK_FALSE(m->hasTakedown());
  CHECK(m->thumbnailArray()->count() == 0);

  REQUIRE(m->navigationChannelArray()->count() == 1);
  const auto& channel = *m->navigationChannelArray()->objectAtIndexAs<GPSNavigationChannel>(0);
  // The input channel is 4, which is carried over without its number.
  CHECK_FALSE(channel.channel()->hasChannel());
  CHECK(channel.overlays()->hasCursorFormat());
  CHECK_FALSE(channel.overlays()->cursorFormat()->hasEncoding());
  CHECK_FALSE(channel.overlays()->hasTargetFormat());
  REQUIRE(channel.targets()->targetArray()->count() == 1);
  const auto& target = *channel.targets()->targetArray()->objectAtIndexAs<GPSTarget>(0);
  CHECK_FALSE(target.hasCamera());
  // The target was created empty, yet its location is present, because the target converter always
  // sets one; the camera, which it tests for, stays absent.
  CHECK(target.hasLocation());
  CHECK_FALSE(target.location()->hasLatLng());
  REQUIRE(channel.neighborArray()->count() == 1);
  CHECK(channel.neighborArray()
            ->objectAtIndexAs<GPSNeighborTarget>(0)
            ->directionHint()
            ->legacyYawDegrees() == 90);
}

TEST_CASE("a channel keeps the first neighbour and vertical naming each of its targets") {
  auto channel = KVTx_RNVNavigationChannel::create();
  // Three targets make 0 to 2 the valid indices, so 3 is the first one past the end.
  for (int k = 0; k < 3; ++k) {
    channel->targets()->targetArray()->addObject(ZRCMessageRef(KVTx_RNVTarget::create()));
  }
  // Target 1 twice (a heading on the second only), then 3 and -1, which name no target, then 0
  // and 2; the verticals name 2, 2 and 0.
  const std::vector<std::pair<int32_t, float>> neighbours = {{1, -1},  {1, 45}, {3, 10},
                                                             {-1, 20}, {0, 30}, {2, -1}};
  for (const auto& [index, heading] : neighbours) {
    auto neighbor = KVTx_RNVNeighborTarget::create();
    neighbor->setTargetIndex(index);
    // A negative heading in the table stands for "no hint"; the hint is then never touched and
    // stays absent.
    if (heading >= 0) neighbor->directionHint()->setLegacyYawDegrees(heading);
    channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  }
  for (int32_t index : {2, 2, 0}) {
    auto vertical = KVTx_RNVVerticalTarget::create();
    vertical->setTargetIndex(index);
    channel->verticalArray()->addObject(ZRCMessageRef(std::move(vertical)));
  }
  const ZRCRef<GPSNavigationChannel> out = GPSNavigationChannelFromTactile(*channel);
  struct Kept {
    int32_t index;
    bool has_heading;
    float heading;
  };
  // The results follow the order of the input, not of the index. Target 1 has no heading, which
  // shows that the 45 of its second entry was not merged into the first.
  const Kept kept[] = {{1, false, 0}, {0, true, 30}, {2, false, 0}};
  REQUIRE(out->neighborArray()->count() == std::size(kept));
  for (size_t i = 0; i < std::size(kept); ++i) {
    CAPTURE(i);
    const auto& neighbor = *out->neighborArray()->objectAtIndexAs<GPSNeighborTarget>(i);
    CHECK(neighbor.targetIndex() == kept[i].index);
    CHECK(neighbor.hasDirectionHint() == kept[i].has_heading);
    if (kept[i].has_heading) CHECK(neighbor.directionHint()->legacyYawDegrees() == kept[i].heading);
  }
  // 2 and 0 were both named by neighbours already, so keeping them here shows that the marks are
  // cleared between the two lists.
  REQUIRE(out->verticalArray()->count() == 2);
  CHECK(out->verticalArray()->objectAtIndexAs<GPSVerticalTarget>(0)->targetIndex() == 2);
  CHECK(out->verticalArray()->objectAtIndexAs<GPSVerticalTarget>(1)->targetIndex() == 0);
}

TEST_CASE("a thumbnail array exists only for a description with an image URL") {
  auto d = KVTx_RNVTactilePhotoDescriptionProto::create();
  // The result is compared with null before the URL is set, then the same description is converted
  // again with one, so the URL alone makes the difference.
  CHECK(GPSThumbnailInfoArrayFromTactile(*d, "t") == nullptr);
  d->setImageURL("https://img.invalid/pano");
  auto thumbnails = GPSThumbnailInfoArrayFromTactile(*d, "t");
  REQUIRE(thumbnails != nullptr);
  REQUIRE(thumbnails->count() == 1);
  CHECK(thumbnails->objectAtIndexAs<GPSThumbnailInfo>(0)->URL() == "https://img.invalid/pano");
  CHECK(thumbnails->objectAtIndexAs<GPSThumbnailInfo>(0)->tag() == "t");
  // A null tag leaves the field unset. The call builds a new array, so the tagged thumbnail above
  // plays no part.
  CHECK_FALSE(GPSThumbnailInfoArrayFromTactile(*d, nullptr)
                  ->objectAtIndexAs<GPSThumbnailInfo>(0)
                  ->hasTag());
}

}  // namespace kvt_photo_metadata_conversion_test
