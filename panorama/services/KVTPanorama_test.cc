// Panorama values: the two forms of panorama ID, links from the preferred channel's table of
// neighbours (whose indexes come from the service) and copyright text.

#include "panorama/services/KVTPanorama.h"
#include "schemas/photo_places/localized_text.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_panorama_test {

constexpr char kStrayfoxID[] = "bcdefghij-_KLMNOP0129w";

ZRCRef<GPSImageKey> Key(int32_t frontend, std::string_view id) {
  auto key = GPSImageKey::create();
  key->setFrontend(static_cast<GPSImageFrontendType>(frontend));
  key->setId_p(id);
  return key;
}

// The URL-safe Base64 of the key's bytes from the system's own encoder, "=" written as ".".
std::string OracleID(const GPSImageKey& key) {
  const ZRCRef<ZRCBytes> bytes = key.data();
  const kvt_testing::ChildResult result =
      kvt_testing::RunProgram({"basenc", "--base64url", "-w0"}, {}, std::string(bytes->view()));
  REQUIRE(result.exit_code == 0);
  std::string text = result.out;
  for (char& c : text) {
    if (c == '=') c = '.';
  }
  return text;
}

TEST_CASE("a Strayfox ID is the key's id with frontend 2, both ways") {
  const std::string id(kStrayfoxID);
  REQUIRE(id.size() == 22);
  ZRCRef<GPSImageKey> key = KVTPanorama::imageKeyFromPanoramaID(id);
  REQUIRE(key != nullptr);
  CHECK(key->frontend() == 2);
  CHECK(key->id_p() == id);
  CHECK(KVTPanorama::panoramaIDFromImageKey(key.get()) == id);
  // Dots are dropped before anything else.
  CHECK(KVTPanorama::imageKeyFromPanoramaID(id + ".")->isEqual(*key));

  struct Case {
    const char* id;
    bool strayfox;
  };
  const Case cases[] = {
      {"bcdefghij-_KLMNOP0129A", true},  {"bcdefghij-_KLMNOP0129Q", true},
      {"bcdefghij-_KLMNOP0129g", true},  {"bcdefghij-_KLMNOP0129x", false},
      {"bcdefghij-_KLMNOP012w", false},  {"bcdefghij-_KLMNOP01299w", false},
      {"bcdefghij+_KLMNOP0129w", false}, {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.id);
    CHECK(KVTIsStrayfoxID(c.id) == c.strayfox);
  }
}

TEST_CASE("other keys are URL-safe Base64 padded with dots, and decode back") {
  // Ids of growing length walk the encoded length through every remainder the encoder makes.
  for (const char* id : {"a", "ab", "abc", "abcd", "x/y?z#&%", "CAoSEW5vdC1hLXN0cmF5Zm94"}) {
    CAPTURE(id);
    ZRCRef<GPSImageKey> key = Key(10, id);
    const std::optional<std::string> panoramaID = KVTPanorama::panoramaIDFromImageKey(key.get());
    REQUIRE(panoramaID.has_value());
    CHECK(*panoramaID == OracleID(*key));
    CHECK(panoramaID->size() % 4 == 0);
    ZRCRef<GPSImageKey> back = KVTPanorama::imageKeyFromPanoramaID(*panoramaID);
    REQUIRE(back != nullptr);
    CHECK(back->isEqual(*key));
  }
  // The encoder never leaves one character over, but the padding rule covers it.
  struct Pad {
    const char* in;
    const char* out;
  };
  for (const Pad& p : {Pad{"abcde", "abcde..."}, Pad{"abcdef", "abcdef.."},
                       Pad{"abcdefg", "abcdefg."}, Pad{"abcdefgh", "abcdefgh"}}) {
    CHECK(KVTPadPanoramaID(p.in) == p.out);
  }
}

TEST_CASE("any host string yields a key; empty and dot-only IDs give nil") {
  CHECK(KVTPanorama::imageKeyFromPanoramaID("") == nullptr);
  CHECK(KVTPanorama::imageKeyFromPanoramaID("...") == nullptr);
  // Not Base64, Base64 of bytes that do not parse, and a key without an id: all are taken as
  // Strayfox IDs of the dot-free text.
  for (const std::string& text :
       {std::string("a/b?c#d"), std::string("____"), std::string("x"), std::string("CAo.")}) {
    CAPTURE(text);
    ZRCRef<GPSImageKey> key = KVTPanorama::imageKeyFromPanoramaID(text);
    REQUIRE(key != nullptr);
    CHECK(key->frontend() == 2);
    std::string dotless;
    for (char c : text) {
      if (c != '.') dotless.push_back(c);
    }
    CHECK(key->id_p() == dotless);
  }
  CHECK_FALSE(KVTPanorama::panoramaIDFromImageKey(nullptr).has_value());
  auto strayfoxWithoutID = GPSImageKey::create();
  strayfoxWithoutID->setFrontend(static_cast<GPSImageFrontendType>(2));
  CHECK_FALSE(KVTPanorama::panoramaIDFromImageKey(strayfoxWithoutID.get()).has_value());
}

// A global channel at (10, 20) whose targets are: 0 good, 1 without heading, 2 without
// frontend, 3 with an empty id.
ZRCRef<GPSPhotoMetadata> MetadataWithNeighbours(const std::vector<int32_t>& indexes) {
  auto metadata = GPSPhotoMetadata::create();
  metadata->setImageKey(Key(2, "self"));
  auto channel = GPSNavigationChannel::create();
  channel->channel()->setChannel(static_cast<GPSNavigationChannelKey_Channel>(1));
  channel->location()->latLng()->setLat(10);
  channel->location()->latLng()->setLng(20);
  struct Target {
    bool heading;
    bool frontend;
    const char* id;
  };
  for (const Target& t : {Target{true, true, "good"}, Target{false, true, "noHeading"},
                          Target{true, false, "noFrontend"}, Target{true, true, ""}}) {
    auto target = GPSTarget::create();
    if (t.frontend) target->imageKey()->setFrontend(static_cast<GPSImageFrontendType>(2));
    target->imageKey()->setId_p(t.id);
    if (t.heading) target->location()->orientation()->setHeading(45.5f);
    channel->targets()->targetArray()->addObject(ZRCMessageRef(std::move(target)));
  }
  for (int32_t index : indexes) {
    auto neighbor = GPSNeighborTarget::create();
    if (index != INT32_MIN) neighbor->setTargetIndex(index);
    channel->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  }
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  return metadata;
}

TEST_CASE("links skip indexes outside the targets and targets missing heading, frontend or id") {
  // INT32_MIN stands for a neighbour without an index; 4 equals the target count. Target 0,
  // reached twice, is one link.
  auto panorama =
      KVTPanorama::initWithPhotoMetadata(MetadataWithNeighbours({0, 4, -1, INT32_MIN, 1, 2, 3, 0}));
  REQUIRE(panorama != nullptr);
  CHECK(panorama->panoramaID() == "self");
  CHECK(panorama->coordinate().latitude == 10);
  CHECK(panorama->coordinate().longitude == 20);
  REQUIRE(panorama->links().has_value());
  REQUIRE(panorama->links()->size() == 1);
  CHECK(panorama->links()->front()->panoramaID() == "good");
  CHECK(panorama->links()->front()->heading() == 45.5);

  auto bare = GPSPhotoMetadata::create();
  bare->setImageKey(Key(2, "bare"));
  auto withoutChannel = KVTPanorama::initWithPhotoMetadata(bare);
  CHECK(withoutChannel->coordinate().latitude == 0);
  CHECK(withoutChannel->coordinate().longitude == 0);
  CHECK_FALSE(withoutChannel->links().has_value());

  // The host's own string wins, and equality follows the ID alone.
  auto asked = KVTPanorama::initWithPhotoMetadata(bare, "self");
  CHECK(asked->panoramaID() == "self");
  CHECK(asked->isEqual(panorama.get()));
  CHECK_FALSE(withoutChannel->isEqual(panorama.get()));
}

TEST_CASE("copyright text joins the named entries with a full stop and a space") {
  struct Case {
    const char* name;
    std::vector<const char*> entries;  // null: an entry without a name
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"no entries", {}, std::nullopt},
      {"only unnamed", {nullptr}, std::nullopt},
      {"one", {"© A"}, "© A"},
      {"two around an unnamed one", {"© A", nullptr, "© B"}, "© A. © B"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto metadata = GPSPhotoMetadata::create();
    auto attribution = GPSAttribution::create();
    for (const char* entry : c.entries) {
      auto copyright = GPSSingleAttribution::create();
      if (entry != nullptr) copyright->name()->setText(entry);
      attribution->copyrightArray()->addObject(ZRCMessageRef(std::move(copyright)));
    }
    metadata->setAttribution(std::move(attribution));
    CHECK(KVTPanorama::initWithPhotoMetadata(metadata)->copyrightText() == c.text);
  }
  CHECK_FALSE(KVTPanorama::initWithPhotoMetadata(GPSPhotoMetadata::create())->copyrightText());
}

}  // namespace kvt_panorama_test
