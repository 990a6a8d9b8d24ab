/*
 * Checks the map lookups from the bottom up: raw cell indices first, then the depth, click-to-go
 * and semantic maps. The maps are built by hand with a few cells each, so the expected answer can
 * be read off the data bytes. Index 0 means "nothing here", so the plane and target lists start
 * with an unused entry. The semantic test also installs a process-wide report hook, which collects
 * refusal messages in `reports` and has to be removed again before the test ends.
 */
#include "base/report_error.h"
#include "geo/imagery/viewer/internal/pano/maps.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace api = geo_imagery_viewer::api;
namespace math = geo_imagery_viewer::math;
using geo_imagery_viewer::pano::DepthMap;
using geo_imagery_viewer::pano::DepthMapOptions;
using geo_imagery_viewer::pano::MapUtil;
using geo_imagery_viewer::pano::PanoMap;
using geo_imagery_viewer::pano::SemanticMap;

namespace {

// Global because the hook is a plain function pointer and can carry no state of its own. Clear it
// before each use.
std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  reports.push_back(message);
  return true;
}

// Nothing is checked for consistency here, so callers can pair any size with any amount of data,
// as the negative and short cases do.
api::Map MakeMap(int w, int h, int bytes_per_entry, const std::string& data) {
  api::Map map;
  map.mutable_size()->set_width(w);
  map.mutable_size()->set_height(h);
  map.set_bytes_per_entry(bytes_per_entry);
  map.set_data(data);
  return map;
}

// Each pair of digits becomes one byte, so "0a" gives the single byte 10, and zero bytes are kept.
// An odd last digit is dropped, and std::stoi throws on a pair that does not start with a hex
// digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Made with `cwebp -lossless` from 2 x 1 images whose red channels are (13, 200) and (24, 44).
const std::string kWall200 =
    FromHex("524946461e000000574542505650384c110000002f010000000f106fd88df90f430522fa1f00");
const std::string kHydrantUnlabeled =
    FromHex("5249464622000000574542505650384c160000002f010000000f1004d9b621896d7fcc7f3c508188fe07");

}  // namespace

TEST_CASE("map lookups find the cell of a point and answer 0 for what the map cannot hold") {
  // Each entry has a distinct non-zero value, so a result names its column and cannot be mistaken
  // for the 0 of a failed lookup. The explicit lengths matter in such literals: they let data hold
  // zero bytes.
  const api::Map row = MakeMap(4, 1, 1, std::string("\x0a\x0b\x0c\x0d", 4));
  const api::Map col = MakeMap(1, 3, 1, std::string("\x01\x02\x03", 3));
  // `map` is a reference, so the maps must be named variables that outlive the loop, not
  // temporaries made inside the case list.
  struct Case {
    const char* name;
    const api::Map& map;
    math::Vector2d nic;
    unsigned index;
  };
  const api::Map wide = MakeMap(2, 1, 2, std::string("\x01\x02\x03\x04", 4));
  const api::Map three = MakeMap(1, 1, 3, std::string("\x01\x02\x03", 3));
  const api::Map five = MakeMap(4, 1, 5, std::string(20, '\x01'));
  const api::Map zero_b = MakeMap(4, 1, 0, std::string(4, '\x01'));
  // Two bytes for four columns: column 1 can still be read (0x0b) while column 3 answers 0, so
  // data is judged per entry and not refused as a whole.
  const api::Map short_data = MakeMap(4, 1, 1, std::string("\x0a\x0b", 2));
  const api::Map negative_w = MakeMap(-4, 1, 1, std::string(4, '\x01'));
  const api::Map zero_h = MakeMap(4, 0, 1, std::string(4, '\x01'));
  // Sizes from a hostile reply: the offset is far past the data, and must not wrap round.
  const api::Map huge = MakeMap(0x7fffffff, 0x7fffffff, 4, std::string(16, '\x01'));
  for (const Case& c : {
           Case{"left edge", row, {0, 0}, 0x0a},
           Case{"right edge", row, {1, 0}, 0x0d},
           Case{"past the right edge wraps", row, {1.2, 0}, 0x0a},
           Case{"left of the image", row, {-0.5, 0}, 0},
           Case{"above the image clamps", col, {0, -0.5}, 1},
           Case{"below the image clamps", col, {0, 2}, 3},
           Case{"two bytes little-endian", wide, {1, 0}, 0x0403},
           Case{"three bytes", three, {0, 0}, 0x030201},
           Case{"five bytes per entry", five, {0, 0}, 0},
           Case{"zero bytes per entry", zero_b, {0, 0}, 0},
           Case{"entry past the data", short_data, {1, 0}, 0},
           Case{"entry inside short data", short_data, {1.0 / 3, 0}, 0x0b},
           Case{"negative width", negative_w, {0, 0}, 0},
           Case{"zero height", zero_h, {0, 0}, 0},
           Case{"hostile size", huge, {0.7, 0.9}, 0},
       }) {
    CAPTURE(c.name);
    CHECK(MapUtil::GetIndex(c.map, c.nic) == c.index);
  }
  // Either lack is enough: a zero height with data present, or a proper size with no data.
  CHECK(MapUtil::IsEmpty(MakeMap(4, 0, 1, "x")));
  CHECK(MapUtil::IsEmpty(MakeMap(4, 1, 1, "")));
  CHECK_FALSE(MapUtil::IsEmpty(row));
}

TEST_CASE("depth comes from the plane a point sees, clamped to the options") {
  // Two columns: column 0 has no plane, column 1 plane 1 (a floor 1.6 m down) or plane 2.
  api::PlanarDepthMap map;
  *map.mutable_map() = MakeMap(2, 1, 1, std::string("\x00\x01", 2));
  // Plane 0 only fills the slot that index 0 stands for. It also brings the list to the two planes
  // without which the map would count as constant.
  map.add_planes();
  auto* floor = map.add_planes();
  floor->set_nz(1);
  floor->set_d(1.6f);
  DepthMap depth(map, DepthMapOptions());
  CHECK_FALSE(depth.IsConstant());

  // Straight down (y = 1) in the right half sees the floor.
  const math::Vector2d down{0.9, 1};
  // At y = 1 the ray is (0, 0, -1) whatever x is, so x only picks the column. The floor's normal
  // (0, 0, 1) and d = 1.6 then give a depth of 1.6.
  CHECK(depth.IsDepthDefined(down));
  CHECK(depth.GetDepth(down) == doctest::Approx(1.6));
  auto hit = depth.GetPointAndNormalPmc(down);
  CHECK(hit.point.z == doctest::Approx(-1.6));
  CHECK(hit.normal.z == 1);  // faces the camera

  // The left half has no plane: the maximum depth, no normal.
  CHECK_FALSE(depth.IsDepthDefined({0.1, 1}));
  auto sky = depth.GetPointAndNormalPmc({0.1, 1});
  CHECK(sky.point.Norm() == doctest::Approx(500));
  CHECK(sky.normal.Norm() == 0);

  // Each case replaces plane 1 in a copy of the map and looks straight down again. With normal (1,
  // 0, 0) the ray never usefully meets the plane and the depth is the maximum, 500. With normal
  // (0, 0, 1) the depth equals d, so 0.05 is raised to 0.1 and 900 is cut to 500.
  struct Case {
    const char* name;
    float nx, nz, d;
    double depth;
  };
  for (const Case& c : {Case{"parallel to the ray", 1, 0, 3, 500},
                        Case{"too near", 0, 1, 0.05f, 0.1}, Case{"too far", 0, 1, 900, 500}}) {
    CAPTURE(c.name);
    api::PlanarDepthMap one = map;
    one.mutable_planes(1)->set_nx(c.nx);
    one.mutable_planes(1)->set_nz(c.nz);
    one.mutable_planes(1)->set_d(c.d);
    CHECK(DepthMap(one, DepthMapOptions()).GetDepth(down) == doctest::Approx(c.depth));
  }
}

TEST_CASE("a depth map without two planes puts every point at the constant depth") {
  api::PlanarDepthMap map;
  *map.mutable_map() = MakeMap(2, 1, 1, std::string("\x00\x01", 2));
  // The bitmap still names plane 1, but the list ends at plane 0, so the bitmap must not be
  // consulted.
  map.add_planes();
  DepthMap depth(map, DepthMapOptions());
  CHECK(depth.IsConstant());
  CHECK_FALSE(depth.IsDepthDefined({0.9, 0.5}));
  // The image centre looks along +y, so the point is (0, 250, 0) and the normal points back at the
  // camera, (0, -1, 0).
  auto hit = depth.GetPointAndNormalPmc({0.5, 0.5});
  CHECK(hit.point.y == doctest::Approx(250));
  CHECK(hit.normal.y == doctest::Approx(-1));
  CHECK(DepthMap().GetDepth({0.2, 0.2}) == doctest::Approx(250));
}

TEST_CASE("click-to-go queries return the target under a point") {
  api::ClickToGoMap map;
  *map.mutable_map() = MakeMap(3, 1, 1, std::string("\x00\x01\x05", 3));
  // Target 0 is never returned; it puts "next" at index 1, the value of the middle cell.
  map.add_target();
  map.add_target()->set_id("next");
  PanoMap pano(map);
  CHECK_FALSE(pano.IsEmpty());
  CHECK(pano.Query({0.5, 0.5}).id() == "next");
  CHECK(pano.Query({0, 0.5}).id().empty());
  // Index 5 has no target.
  api::PhotoId none = pano.Query({1, 0.5});
  CHECK(none.id().empty());
  CHECK(none.frontend() == 0);
  CHECK(PanoMap(api::ClickToGoMap()).IsEmpty());
}

TEST_CASE("semantic labels come from the red channel of the decoded image") {
  api::PanoSemanticMap wall;
  wall.set_data(kWall200);
  SemanticMap map(wall);
  REQUIRE(map.has_image());
  // The image is two pixels wide, so x = 0.25 falls in the left one, red 13, and x = 0.75 in the
  // right one, red 200.
  CHECK(map.GetSemanticLabel({0.25, 0.5}) == "wall");
  CHECK(map.GetSemanticLabel({0.75, 0.5}) == "unknown");  // 200 is no label
  CHECK(map.GetSemanticLabel({-3, 7}) == "wall");         // clamped to the image

  api::PanoSemanticMap other;
  other.set_data(kHydrantUnlabeled);
  SemanticMap second(other);
  CHECK(second.GetSemanticLabel({0.25, 0.5}) == "fire_hydrand");
  // "unlabeled" is the name of an entry in the label table, unlike "unknown", which stands for the
  // lack of one.
  CHECK(second.GetSemanticLabel({0.75, 0.5}) == "unlabeled");

  // A lossless WebP header declaring 16,384 x 16,384 pixels, in 28 bytes.
  const std::string declared_huge("RIFF\x14\0\0\0WEBPVP8L\x08\0\0\0\x2f\xff\xff\xff\x0f\0\0\0", 28);
  // The lossless stream without its container: nothing says how long it is, and its decoder
  // finds it short only as a stream that does not parse.
  const std::string bare_stream = kWall200.substr(20);
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;  // null: none, as for no map at all
  };
  // The byte counts in the messages follow from the 38 bytes of kWall200. Cutting 6 leaves 32;
  // dropping the 20 bytes of container headers leaves 18, and cutting 4 more leaves 14.
  const Case cases[] = {
      {"no map", "", nullptr},
      {"not an image", "not an image",
       "A semantic map of 12 bytes is not a WebP image the viewer can read (its data is damaged) "
       "and is not decoded"},
      {"cut inside its container", kWall200.substr(0, kWall200.size() - 6),
       "A semantic map of 2 x 1 pixels in 32 bytes is refused (its data ends early) and is not "
       "decoded"},
      {"a bare stream cut short", bare_stream.substr(0, bare_stream.size() - 4),
       "A semantic map of 2 x 1 pixels in 14 bytes is refused (its data is damaged) and is not "
       "decoded"},
      {"a side past the bound", declared_huge,
       "A semantic map of 16384 x 16384 pixels is past 2048 a side and is not decoded"},
  };
  // The hook stays installed for the whole loop. The checks inside are CHECK, not REQUIRE, because
  // a failing REQUIRE throws and would skip the reset below.
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    reports.clear();
    api::PanoSemanticMap bad;
    bad.set_data(c.bytes);
    SemanticMap none(bad);
    CHECK_FALSE(none.has_image());
    CHECK(none.GetSemanticLabel({0.25, 0.5}) == "unknown");
    // Each refusal is said once, naming what the map is and why.
    std::string said;
    for (const std::string& line : reports) said += line + "\n";
    CAPTURE(said);
    // Comparing the whole list catches a missing message, a different one and a repeated one
    // alike.
    CHECK(reports ==
          (c.line == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.line}));
  }
  KVTx_base::SetReportHooks({});
  // The bare stream whole decodes as the file does.
  api::PanoSemanticMap bare;
  bare.set_data(bare_stream);
  CHECK(SemanticMap(bare).GetSemanticLabel({0.25, 0.5}) == "wall");
}
