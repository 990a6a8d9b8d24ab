// The reply fuzzer's check over a full reply and every truncation of it: whatever the bytes,
// the conversion and the photo model finish.

#include "panorama/services/fuzz/reply_input.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace panorama_services_fuzz {

// Builds a serialised reply with one photo whose size fields the caller can distort. With the
// defaults the photo is 2048 wide but has height 0 and tile size 0, so the plain call already
// exercises degenerate dimensions.
std::string FullReply(int32_t width = 2048, int32_t height = 0, int32_t tile = 0) {
  auto reply = KVTx_RNVTactilePhotoResponseProto::create();
  auto photo = KVTx_RNVTactilePhotoDescriptionProto::create();
  photo->setId_p("kvtSampleStreet-Pano01");
  photo->setImageURL("https://img.invalid/p");
  photo->setImageURLType(static_cast<RNVTactilePhotoDescriptionProto_ImageUrlType>(2));
  auto* metadata = photo->photoMetadata();
  metadata->imageKey()->setId_p("kvtSampleStreet-Pano01");
  metadata->renderInfo()->originalImageSize()->setWidth(width);
  metadata->renderInfo()->originalImageSize()->setHeight(height);
  metadata->renderInfo()->tileInfo()->tileSize()->setWidth(tile);
  metadata->renderInfo()->tileInfo()->tileSize()->setHeight(tile);
  auto channel = KVTx_RNVNavigationChannel::create();
  channel->channel()->setChannel(static_cast<RNVNavigationChannelKey_Channel>(1));
  channel->location()->elevation()->setElevationMetersAboveEgm96(3);
  auto target = KVTx_RNVTarget::create();
  target->imageKey()->setId_p("kvtSampleStreet-Pano02");
  target->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
  target->location()->latLng()->setLat(1);
  target->location()->level()->setLevelNameAbbreviation("G");
  channel->targets()->targetArray()->addObject(ZRCMessageRef(std::move(target)));
  // Only one target was added above, so index 0 refers to it while index 7 points past the end of
  // the target array.
  for (int32_t index : {0, 7}) {
    auto neighbor = KVTx_RNVNeighborTarget::create();
    neighbor->setTargetIndex(index);
    channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
    auto vertical = KVTx_RNVVerticalTarget::create();
    vertical->setTargetIndex(index);
    channel->verticalArray()->addObject(ZRCMessageRef(std::move(vertical)));
  }
  channel->overlays()->cursorFormat()->setEncoding(static_cast<RNVCursorOverlayFormat_Encoding>(2));
  // A header promising a 65535 x 65535 map over a few bytes.
  channel->overlays()->cursor()->setMap(
      std::string("\x08\x02\x00\xff\xff\xff\xff\x08\x00\x01", 10));
  // The map's length is passed explicitly because its bytes include zeros, at which a plain C
  // string would end.
  channel->overlays()->targetFormat()->setEncoding(static_cast<RNVTargetOverlayFormat_Encoding>(2));
  channel->overlays()->target()->setMap(std::string("\x08\x02\x00\x01\x00\x01\x00\x08\x01", 9));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  reply->photoArray()->addObject(ZRCMessageRef(std::move(photo)));
  // Copied into a string because the reply object that owns the message is released on return.
  return std::string(reply->data()->view());
}

// Only the full reply must be accepted. The result for a shortened one is ignored, since a cut may
// still leave a readable photo; reaching the next size is what counts there.
TEST_CASE("the reply check passes a full reply and every truncation of it") {
  const std::string bytes = FullReply();
  CHECK(CheckPhotoReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  for (size_t size = 0; size < bytes.size(); ++size) {
    CheckPhotoReply(reinterpret_cast<const uint8_t*>(bytes.data()), size);
  }
  CHECK_FALSE(CheckPhotoReply(nullptr, 0));
}

TEST_CASE("replies whose tile pyramid floods the engine pass with bounded frames") {
  struct Case {
    const char* name;
    int32_t width, height, tile;
  };
  // Small tiles make the pyramid huge: 8192 x 4096 pixels in 2-pixel tiles is 4096 x 2048, over 8
  // million tiles at full size, and 4-pixel tiles still give about 2 million. The last row is an
  // ordinary size for comparison.
  const Case cases[] = {
      {"2-pixel tiles of an 8k photo", 8192, 4096, 2},
      {"4-pixel tiles of an 8k photo", 8192, 4096, 4},
      {"1-pixel tiles of the largest photo", INT32_MAX, INT32_MAX, 1},
      {"negative tiles", 8192, 4096, -512},
      {"a sample-sized photo", 2048, 1024, 512},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string bytes = FullReply(c.width, c.height, c.tile);
    // True here says only that the photo was parsed. The tile limit is enforced inside the call,
    // which aborts the whole test program when a frame exceeds it.
    CHECK(CheckPhotoReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
}

TEST_CASE("the reply fuzzer's seeds and regression inputs pass its check") {
  // The seeds (fuzz/corpus) are replies the full road reads: a corpus of unparsed bytes would
  // fuzz little beyond the parser.
  int replies = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_PANORAMA_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // An input that does not parse is no failure by itself, as regression inputs may be malformed;
    // it just does not add to the count.
    if (CheckPhotoReply(input.data(), input.size())) ++replies;
  }
  CHECK(replies >= 3);
}

}  // namespace panorama_services_fuzz
