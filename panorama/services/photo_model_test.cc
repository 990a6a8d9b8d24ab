// The photo model from hand-made metadata: channels and poses, fallbacks, floors, flat photos,
// corrupt maps and the image-serving tile identity.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_id_test_util.h"
#include "panorama/services/photo_model.h"
#include "platform/oslog/system_log.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kvt_photo_model_test {

using geo_imagery_viewer::api::PhotoId;

using panorama_services_testing::TestPhotoId;
// Shorthand for the table rows below, where a photo id is written as a number and a string.
constexpr auto Photo = TestPhotoId;

// The response always has status 0, so what a test sees comes from the metadata and not from a
// failed lookup. Tests that pass only metadata and a photo get the unsnapped pose with `geoid` on.
std::shared_ptr<IVPhotoModel> Model(const ZRCRef<GPSPhotoMetadata>& metadata, const PhotoId& photo,
                                    bool snapped = false, bool geoid = true) {
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(0);
  response->setMetadataProto(metadata.get());
  return IVPhotoModel::initWithResponse(*response, photo, snapped, geoid);
}

// The key is cast straight to the enum, so tests write 1 for the global channel and 2 for the map
// one. Longitude and elevation stay unset; a test that needs an elevation sets it on the returned
// channel.
ZRCRef<GPSNavigationChannel> Channel(int32_t key, double lat, float heading) {
  auto channel = GPSNavigationChannel::create();
  channel->channel()->setChannel(static_cast<GPSNavigationChannelKey_Channel>(key));
  channel->location()->latLng()->setLat(lat);
  channel->location()->orientation()->setHeading(heading);
  return channel;
}

// A null abbreviation leaves the target without a level, and `ordinal` is then ignored. The
// frontend is the same for each target, so within a test only the ids tell them apart.
ZRCRef<GPSTarget> Target(const char* id, const char* abbreviation, float ordinal) {
  auto target = GPSTarget::create();
  target->imageKey()->setFrontend(GPSImageFrontendType_ImageStrayfox);
  target->imageKey()->setId_p(id);
  target->location()->latLng()->setLat(1);
  if (abbreviation != nullptr) {
    target->location()->level()->levelNameAbbreviation()->setText(abbreviation);
    target->location()->level()->setOrdinal(ordinal);
  }
  return target;
}

TEST_CASE("metadata without channels: the default altitude, no rotation, empty maps") {
  auto model = Model(GPSPhotoMetadata::create(), Photo(1, "a"));
  CHECK(model->camera().location().latitude() == 0);
  CHECK(model->camera().location().altitude() == IVPhotoModel::kDefaultAltitudeMeters);
  // Without a channel there is no pose to read: the altitude comes from the constant, while the
  // rotation is left absent and not filled with zeros.
  CHECK_FALSE(model->camera().has_rotation());
  const auto& photo = model->photoData();
  CHECK(photo.nav_arrows_size() == 0);
  CHECK(photo.road_labels_size() == 0);
  // Both maps are present yet hold nothing, so presence alone does not mean that a photo has
  // depth. The geoid offset checked below is different: it is absent altogether.
  CHECK(photo.has_depth_map());
  CHECK(photo.depth_map().planes_size() == 0);
  CHECK(photo.has_click_to_go_map());
  CHECK_FALSE(photo.has_egm96_offset_from_wgs84());
  CHECK(model->photoMetadata()->floors().empty());
  CHECK_FALSE(model->photoMetadata()->title());
}

TEST_CASE(
    "the snapped pose places the camera on the map channel, turned and linked by the global one") {
  auto metadata = GPSPhotoMetadata::create();
  auto global = Channel(1, 10, 45);
  global->location()->elevation()->setElevationMetersAboveEgm96(7);
  global->targets()->targetArray()->addObject(ZRCMessageRef(Target("n", nullptr, 0)));
  // Only index 0 names a target. 1 lies just past the end and -1 before the start; both have to be
  // dropped without reading outside the array, which leaves the single arrow required below.
  for (int32_t index : {0, 1, -1}) {  // 1 equals the number of targets
    auto neighbor = GPSNeighborTarget::create();
    neighbor->setTargetIndex(index);
    global->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
  }
  // The map channel goes in before the global one, so a model that took channels by position would
  // give latitude 20 in the unsnapped case. They have to be found by key.
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(Channel(2, 20, 0)));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(global)));
  struct Case {
    bool snapped;
    double latitude;
    double altitude;
  };
  // Unsnapped, position and elevation come from channel 1: latitude 10, altitude 7. Snapped,
  // latitude 20 comes from channel 2, which sets no elevation, and the altitude is then 2.8 and
  // not the global channel's 7. The heading is 45 both times although channel 2 says 0.
  for (const Case& c : {Case{false, 10, 7}, Case{true, 20, 2.8}}) {
    CAPTURE(c.snapped);
    auto model = Model(metadata, Photo(1, "a"), c.snapped);
    CHECK(model->camera().location().latitude() == c.latitude);
    CHECK(model->camera().location().altitude() == doctest::Approx(c.altitude));
    CHECK(model->camera().rotation().heading() == 45);
    REQUIRE(model->photoData().nav_arrows_size() == 1);
    CHECK(model->photoData().nav_arrows(0).id().id() == "n");
    // The target has no orientation, so the arrow must say that its heading is unknown; a 0 here
    // would read as a real direction.
    CHECK_FALSE(model->photoData().nav_arrows(0).has_heading());
  }
}

TEST_CASE("floors sort by ordinal, highest first, then by abbreviation") {
  auto metadata = GPSPhotoMetadata::create();
  auto channel = Channel(1, 0, 0);
  // B is listed before A with the same ordinal, so the right order can't come from keeping the
  // input order. The last target has a null abbreviation and so gets no level: its 5 is never
  // stored, and it must not appear as a floor.
  const struct {
    const char* id;
    const char* abbreviation;
    float ordinal;
  } floors[] = {{"g", "G", 0}, {"b", "B", 2}, {"a", "A", 2}, {"none", nullptr, 5}};
  for (const auto& f : floors) {
    channel->targets()->targetArray()->addObject(
        ZRCMessageRef(Target(f.id, f.abbreviation, f.ordinal)));
  }
  // Index 4 is one past the four targets and has to be skipped. Of the rest, A and B at ordinal 2
  // come before G at 0.
  for (int32_t index : {0, 1, 2, 3, 4}) {
    auto vertical = GPSVerticalTarget::create();
    vertical->setTargetIndex(index);
    channel->verticalArray()->addObject(ZRCMessageRef(std::move(vertical)));
  }
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  auto model = Model(metadata, Photo(1, "x"));
  std::vector<std::string> order;
  for (const auto& floor : model->photoMetadata()->floors()) order.push_back(floor->abbreviation());
  CHECK(order == std::vector<std::string>{"A", "B", "G"});
}

TEST_CASE("flat photos, equal equirectangular sizes and the image-serving tile identity") {
  struct Case {
    const char* name;
    int32_t renderFrontend;
    int32_t format;
    int equirectangularWidth;  // 0: none
    PhotoId photo;
    bool flat;
    bool equirectangular;
    bool tileId;
  };
  // The first two rows share format 3 and differ in frontend and photo, so the format alone must
  // not make a photo flat. Rows three and four compare widths with the original 640: an equal size
  // is left out, 1280 is kept. The tile identity doesn't follow the render frontend alone either,
  // since rows two to four all use 10 and the third has none.
  const Case cases[] = {
      {"Strayfox photo", 2, 3, 0, Photo(1, "s"), false, false, false},
      {"flat photo of another frontend", 10, 3, 0, Photo(6, "g"), true, false, true},
      {"equal equirectangular size", 10, 2, 640, Photo(1, "s"), false, false, false},
      {"larger equirectangular size", 10, 2, 1280, Photo(0, ""), false, true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto metadata = GPSPhotoMetadata::create();
    metadata->renderInfo()->setFrontend(static_cast<GPSImageFrontendType>(c.renderFrontend));
    metadata->renderInfo()->setImageFormat(static_cast<GPSImageFormat>(c.format));
    metadata->renderInfo()->originalImageSize()->setWidth(640);
    metadata->renderInfo()->originalImageSize()->setHeight(480);
    // With 0 the equirectangular size is never touched, so those rows test an absent size and not
    // one of zero. Both heights are 480, which leaves the width as the only difference.
    if (c.equirectangularWidth != 0) {
      metadata->renderInfo()->panorama()->equirectangularSize()->setWidth(c.equirectangularWidth);
      metadata->renderInfo()->panorama()->equirectangularSize()->setHeight(480);
    }
    // Each row gets this thumbnail, so a missing tile identity is due to the photo and the render
    // info and not to a missing URL.
    auto thumbnail = GPSThumbnailInfo::create();
    thumbnail->setTag(kIVPhotoModelSecureWIXOBaseURLThumbnailTag);
    thumbnail->setURL("https://img.invalid/base");
    metadata->thumbnailArray()->addObject(ZRCMessageRef(std::move(thumbnail)));
    const auto model = Model(metadata, c.photo);
    const auto& photo = model->photoData();
    // Comparing the two truth values also fails a photo that gets format 2 without being meant to
    // be flat.
    CHECK((photo.projection_format() == 2) == c.flat);
    CHECK(photo.has_equirectangular_size() == c.equirectangular);
    CHECK(photo.has_tile_id() == c.tileId);
    if (c.tileId) {
      // The identity's id is the thumbnail's URL, under its own frontend 7, and not the id of the
      // photo asked for.
      CHECK(photo.tile_id().frontend() == 7);
      CHECK(photo.tile_id().id() == "https://img.invalid/base");
    }
  }
}

TEST_CASE("a corrupt depth or click-to-go map stays empty and spares the rest") {
  auto metadata = GPSPhotoMetadata::create();
  auto channel = Channel(1, 3, 0);
  channel->overlays()->cursorFormat()->setEncoding(
      GPSCursorOverlayFormat_Encoding_LegacyPavora8BppPlanes);
  // The length is passed because the data holds zero bytes; built from the pointer alone, the
  // string would end at the first of them.
  channel->overlays()->cursor()->setMap(std::string("\x08\x02\x00\x02\x00\x01\x00\x08\x00", 9));
  channel->overlays()->targetFormat()->setEncoding(
      GPSTargetOverlayFormat_Encoding_LegacyPavora8BppTargets);
  channel->overlays()->target()->setMap(std::string("\x08\x02\x00", 3));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  auto model = Model(metadata, Photo(1, "a"));
  const auto& photo = model->photoData();
  CHECK(photo.has_depth_map());
  // A map that fails to decode leaves the same shape as no map: the message is there, without map
  // bytes or planes, so nothing half-read can reach the renderer.
  CHECK_FALSE(photo.depth_map().has_map());
  CHECK(photo.depth_map().planes_size() == 0);
  CHECK_FALSE(photo.click_to_go_map().has_map());
  CHECK(photo.click_to_go_map().target_size() == 0);
  // The pose sits in the same channel as the corrupt overlays, so latitude 3 shows that the
  // channel was not thrown away with them.
  CHECK(model->camera().location().latitude() == 3);
}

namespace bounds {

// A global channel whose neighbours name `targets` by index, in order, and one route annotation
// named `road` with `headings`.
ZRCRef<GPSPhotoMetadata> Reaching(const std::vector<std::string>& ids,
                                  const std::vector<int32_t>& neighbours, const std::string& road,
                                  const std::vector<float>& headings) {
  auto metadata = GPSPhotoMetadata::create();
  auto global = Channel(1, 10, 0);
  for (const std::string& id : ids) {
    // Targets share one abbreviation and ordinal, so their floors differ only by target. Merging
    // floors by name would turn the hundred expected below into one.
    auto target = Target(id.c_str(), "G", 0);
    target->location()->orientation()->setHeading(90);
    global->targets()->targetArray()->addObject(ZRCMessageRef(std::move(target)));
  }
  // Each index becomes both a neighbour and a vertical target, so one list drives the arrows, the
  // links and the floors.
  for (int32_t index : neighbours) {
    auto neighbor = GPSNeighborTarget::create();
    neighbor->setTargetIndex(index);
    global->neighborArray()->addObject(ZRCMessageRef(std::move(neighbor)));
    auto vertical = GPSVerticalTarget::create();
    vertical->setTargetIndex(index);
    global->verticalArray()->addObject(ZRCMessageRef(std::move(vertical)));
  }
  auto annotation = GPSRouteAnnotation::create();
  auto route = GPSNamedObject::create();
  route->name()->setText(road);
  annotation->routeArray()->addObject(ZRCMessageRef(std::move(route)));
  // One annotation carries all the headings under one road name, so labels can differ only by
  // heading.
  for (float heading : headings) annotation->compassHeadingDegArray()->addValue(heading);
  global->routeAnnotationArray()->addObject(ZRCMessageRef(std::move(annotation)));
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(global)));
  return metadata;
}

TEST_CASE("a photo keeps an arrow, link and floor a target and a road label a heading, within "
          "bounds") {
  namespace api = geo_imagery_viewer::api;
  platform::oslog::ScopedCapture log;
  // One byte over each limit is the smallest size to be refused; these are the 1025 and 257 bytes
  // in the expected messages.
  const std::string long_id(api::kMaxPhotoIdBytes + 1, 'x');
  const std::string long_road(api::kMaxRoadLabelTextBytes + 1, 'r');
  std::vector<std::string> many_ids;
  std::vector<int32_t> each_once;
  // A hundred distinct targets, each named once, so removing duplicates can't bring them under the
  // bound. With 32 kept, 68 are refused.
  for (int k = 0; k < 100; ++k) {
    many_ids.push_back("t" + std::to_string(k));
    each_once.push_back(k);
  }
  struct Case {
    const char* name;
    ZRCRef<GPSPhotoMetadata> metadata;
    int arrows;
    size_t floors;
    int labels;
    std::vector<std::string> logged;
  };
  // Repeats are merged silently, so the first row expects one arrow and an empty log. In the
  // second, floors reach 100 because the bound of 32 does not apply to them. In the third, the
  // long id is refused once for each use while "short" still gets its arrow, link and floor; the
  // long road name leaves no label. In the last, the two non-finite headings are dropped and 0 and
  // -0 count as one.
  const Case cases[] = {
      {"10,000 neighbours of one target, 10,000 headings of three values",
       Reaching({"one"}, std::vector<int32_t>(10000, 0), "Rua",
                [] {
                  std::vector<float> h;
                  // k % 3 gives 0, 1 and 2, so only the headings 0, 90 and 180 occur, hence three
                  // labels.
                  for (int k = 0; k < 10000; ++k) h.push_back(static_cast<float>(k % 3) * 90);
                  return h;
                }()),
       1,
       1,
       3,
       {}},
      {"a hundred targets, a hundred headings",
       Reaching(many_ids, each_once, "Rua",
                [] {
                  std::vector<float> h;
                  for (int k = 0; k < 100; ++k) h.push_back(static_cast<float>(k));
                  return h;
                }()),
       api::kMaxNavArrows,
       100,
       api::kMaxRoadLabels,
       {"Refused 68 panorama navigation arrows: past the bound of 32 a photo",
        "Refused 68 panorama links: past the bound of 32 a photo",
        "Refused 68 panorama road labels: past the bound of 32 a photo"}},
      {"a target id and a road name past their bounds",
       Reaching({long_id, "short"}, {0, 1}, long_road, {0}),
       1,
       1,
       0,
       {"Refused a panorama target id of 1025 bytes for navigation arrows: past the bound of "
        "1024 bytes",
        "Refused a panorama target id of 1025 bytes for links: past the bound of 1024 bytes",
        "Refused a panorama target id of 1025 bytes for floors: past the bound of 1024 bytes",
        "Refused a panorama road label of 257 bytes: past the bound of 256 bytes"}},
      {"headings that are not numbers",
       Reaching({"one"}, {0}, "Rua", {NAN, INFINITY, 0, -0.f}),
       1,
       1,
       1,
       {}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // Cleared for each row, since one row's refusals would otherwise satisfy or spoil the checks
    // of the next.
    log.clear();
    auto model = Model(c.metadata, Photo(1, "self"));
    const api::Photo& photo = model->photoData();
    CHECK(photo.nav_arrows_size() == c.arrows);
    CHECK(photo.road_labels_size() == c.labels);
    CHECK(model->photoMetadata()->floors().size() == c.floors);
    // The links come from a second reader of the same metadata and must match the arrows in
    // number. It has to run before the log is checked, because its refusals are among the expected
    // lines.
    auto panorama = KVTPanorama::initWithPhotoMetadata(c.metadata);
    REQUIRE(panorama->links().has_value());
    CHECK(panorama->links()->size() == static_cast<size_t>(c.arrows));
    for (const std::string& line : c.logged) {
      CAPTURE(line);
      const auto lines = log.messages();
      CHECK_MESSAGE(std::find(lines.begin(), lines.end(), line) != lines.end(), lines);
    }
    // A row without expected lines demands an empty log. The others only need their lines to be
    // present, so further messages would pass.
    if (c.logged.empty()) CHECK_MESSAGE(log.messages().empty(), log.messages());
  }
}

}  // namespace bounds

}  // namespace kvt_photo_model_test
