/*
 * Checks sprite data at three levels: the compiled-in tables by themselves, the atlas that turns a
 * table into icons, and the quads and entities built from a region. BundleFinder resolves names to
 * real PNG files under KVT_SPRITE_SHEET_DIR, so the sheets must be present there. Cases that make
 * GL objects declare a GLTestContext first, so it is destroyed after them.
 */
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/load_png_texture.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/resource_finder.h"
#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/base/sprite_quad.h"

#include <doctest/doctest.h>
#include <GLES2/gl2.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvt_generated_texture_atlas_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ReportRecorder;
using namespace kvtcore::vector;

// Resources of the packed bundle's core resources.
class BundleFinder : public kvtcore::renderer::ResourceFinder {
 public:
  // The returned pointer refers to path_ and holds only until the next call or the finder's end,
  // so callers must copy it or use it at once. A file that does not exist gives null, which leaves
  // an atlas's image path empty.
  const char* PathForResourceName(const char* name, const char* type) override {
    path_ = std::string(KVT_SPRITE_SHEET_DIR) + "/" + name + "." + type;
    return std::filesystem::exists(path_) ? path_.c_str() : nullptr;
  }

 private:
  std::string path_;
};

// The finder can be a local because the constructor uses it only to copy the path. The flag is
// true, which the is_shared check below relies on.
reffed_ptr<KVTGeneratedTextureAtlas> Atlas(const KVTTextureAtlas& table) {
  BundleFinder finder;
  return reffed_ptr<KVTGeneratedTextureAtlas>(
      new KVTGeneratedTextureAtlas("Sprites", table, &finder, true), kAdoptReference);
}

TEST_CASE("every table fits its sheet, names its family and keeps its sprites apart") {
  // The expected counts are written out here, so adding or removing a sprite in one of these
  // tables needs a matching change.
  const std::vector<std::pair<const KVTTextureAtlas*, int>> tables = {
      {&KVTSprites1x, 43}, {&KVTSprites2x, 43}, {&KVTSprites3x, 43},
      {&KVTNavSprites1x, 3}, {&KVTNavSprites3x, 3}, {&KVTNavNightModeSprites2x, 2},
      {&KVTMapColors2Sprites1x, 5}, {&KVTMapColors2Sprites3x, 5},
      {&KVTMapColors2NavSprites2x, 1}, {&KVTMapColors2NavNightModeSprites3x, 2}};
  for (const auto& [table, count] : tables) {
    CAPTURE(table->entries[0].image_name);
    CHECK(table->count == count);
    std::set<std::string> names;
    for (int i = 0; i < table->count; ++i) {
      const KVTTextureAtlasEntry& a = table->entries[i];
      names.insert(a.name);
      CHECK(a.x >= 0);
      CHECK(a.y >= 0);
      CHECK(a.x + a.width <= table->width);
      CHECK(a.y + a.height <= table->height);
      CHECK(std::string(a.image_name) == table->entries[0].image_name);
      // Compares each unordered pair once. Two rectangles are apart when one ends at or before the
      // other's start on either axis; touching edges pass, so x 0 with width 10 beside x 10 is
      // accepted.
      for (int j = 0; j < i; ++j) {
        const KVTTextureAtlasEntry& b = table->entries[j];
        const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                           a.y + a.height <= b.y || b.y + b.height <= a.y;
        CHECK(apart);
      }
    }
    // A set drops duplicates, so a repeated name makes it smaller than the count; the atlas's map
    // would keep just one of the two icons.
    CHECK(names.size() == static_cast<size_t>(count));
  }
  // Sizes at the three scales; the direction pointer keeps its own.
  const auto size = [](const KVTTextureAtlas& t, const std::string& name) {
    for (int i = 0; i < t.count; ++i) {
      if (name == t.entries[i].name) return std::pair{t.entries[i].width, t.entries[i].height};
    }
    return std::pair{0, 0};
  };
  CHECK(size(KVTSprites3x, "KVTSpritesMeasle_q") == std::pair{90, 90});
  CHECK(size(KVTSprites2x, "KVTSpritesDirection_pointer") == std::pair{16, 12});
  // The pointer is not a plain multiple: 16 by 12 at 2x would scale to 24 by 18 at 3x, but the
  // width is 26.
  CHECK(size(KVTSprites3x, "KVTSpritesDirection_pointer") == std::pair{26, 18});
}

TEST_CASE("sprites come from the sheet once, with coordinates along its rows") {
  GLTestContext context;
  auto atlas = Atlas(KVTSprites1x);
  REQUIRE_FALSE(atlas->image_path().empty());
  CHECK(atlas->texture_state() == nullptr);
  const auto arrow = atlas->IconForName("KVTSpritesArrow");
  REQUIRE(arrow != nullptr);
  const auto texture = atlas->texture_state();
  REQUIRE(texture != nullptr);
  CHECK(texture->texture() != 0);
  CHECK(texture->width() == 256);
  CHECK(texture->is_shared());
  const TextureAtlasRegion& r = arrow->region();
  // The literal's texture coordinates are zero while the real ones are not, so this equality
  // covers just the pixel rectangle and the coordinates are checked one by one.
  CHECK(r == TextureAtlasRegion{99, 1, 48, 72, {}, {}});
  // Across, 99 / 256 and (99 + 48) / 256; down, 1 / 252 and (1 + 72) / 252. The y values grow with
  // the sheet's rows, with no flip.
  CHECK(r.top_left_texture_coordinate.x == doctest::Approx(0.38671875));
  CHECK(r.top_left_texture_coordinate.y == doctest::Approx(0.003968254));
  CHECK(r.bottom_right_texture_coordinate.x == doctest::Approx(0.57421875));
  CHECK(r.bottom_right_texture_coordinate.y == doctest::Approx(0.28968254));
  CHECK(arrow->atlas() == nullptr);
  CHECK(arrow->texture_state().get() == texture.get());
  // Twice: the same icon, the sheet loaded once.
  const auto cone = atlas->IconForName("KVTSpritesCone");
  CHECK(atlas->IconForName("KVTSpritesCone").get() == cone.get());
  CHECK(atlas->texture_state().get() == texture.get());
  CHECK(atlas->IconForName("KVTSpritesNoSuchSprite") == nullptr);
  CHECK(atlas->IconForName("KVTSpritesBlue_dot_only")->region().x == 148);
}

TEST_CASE("an empty table or a missing sheet") {
  GLTestContext context;
  const KVTTextureAtlas empty{64, 64, 0, nullptr};
  auto none = Atlas(empty);
  CHECK(none->image_path().empty());
  CHECK(none->IconForName("anything") == nullptr);

  ReportRecorder reports;
  // The atlas copies the table but not the array it points to, so the entries are static while the
  // table itself can be a temporary.
  static const KVTTextureAtlasEntry kMissing[] = {{"Lost", "NoSuchSheet-0-1x", 0, 0, 4, 4}};
  auto missing = Atlas(KVTTextureAtlas{8, 8, 1, kMissing});
  const auto lost = missing->IconForName("Lost");
  REQUIRE(lost != nullptr);
  CHECK(lost->region() == TextureAtlasRegion{0, 0, 4, 4, {}, {}});
  // Texture name 0 shows that nothing was uploaded, yet the icon above exists with its region.
  CHECK(missing->texture_state()->texture() == 0);
  const auto messages = reports.messages();
  REQUIRE_FALSE_MESSAGE(messages.empty(), messages);
  CHECK_MESSAGE(messages.front() == "Cannot find image NoSuchSheet-0-1x", messages);
}

TEST_CASE("the other built-in images have the sizes their readers expect") {
  const struct {
    const char* name;
    int width, height;
  } cases[] = {{"road_256-64", 256, 64}, {"road_16-4", 16, 4}, {"road_1-1", 1, 1},
               {"dav_one_way_16_256", 16, 256}, {"polyline_colors_texture", 8, 27},
               {"polyline_colors_texture_dim", 8, 27}};
  BundleFinder finder;
  for (const auto& c : cases) {
    CAPTURE(c.name);
    const auto image = kvtcore::renderer::ios::LoadPNGTexture(
        nullptr, finder.PathForResourceName(c.name, "png"), false);
    REQUIRE(image != nullptr);
    CHECK(image->GetWidth() == c.width);
    CHECK(image->GetHeight() == c.height);
  }
}

TEST_CASE("sprite quads: corners around the position, rotated and scaled down") {
  TextureAtlasRegion region{0, 0, 48, 72, {0.25f, 0.5f}, {0.75f, 1}};
  struct Case {
    std::string what;
    kvtcore::math::Vector2f position;
    float angle, scale;
    std::vector<float> xy;
  };
  // The region's half size is 24 by 36. The position is added before dividing by the scale: (4 -
  // 24) / 2 = -10 and (2 - 36) / 2 = -17. A quarter turn maps (x, y) to (-y, x), so (-24, -36)
  // becomes (36, -24).
  const Case cases[] = {
      {"scale 2", {0, 0}, 0, 2, {-12, -18, 12, 18, -12, 18, 12, -18}},
      {"moved before scaling", {4, 2}, 0, 2, {-10, -17, 14, 19, -10, 19, 14, -17}},
      {"a quarter turn", {0, 0}, 1.57079632679f, 1, {36, -24, -36, 24, -36, -24, 36, 24}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto v = SpriteQuadVertices(region, c.position, 3, c.angle, c.scale);
    // Each vertex is five floats: x, y, z, u, v. The 3 passed above must come through as z,
    // untouched by the scale.
    for (int i = 0; i < 4; ++i) {
      CHECK(v[i * 5] == doctest::Approx(c.xy[i * 2]).epsilon(1e-4));
      CHECK(v[i * 5 + 1] == doctest::Approx(c.xy[i * 2 + 1]).epsilon(1e-4));
      CHECK(v[i * 5 + 2] == 3);
    }
    // (A.u, B.v), B... A, (B.u, B.v): texture coordinates as given.
    CHECK(std::vector<float>{v[3], v[4], v[8], v[9], v[13], v[14], v[18], v[19]} ==
          std::vector<float>{0.25f, 1, 0.75f, 0.5f, 0.25f, 0.5f, 0.75f, 1});
  }
  GLTestContext context;
  reffed_ptr<kvtcore::renderer::TextureState> texture(
      new kvtcore::renderer::TextureState(0, 0, 1, 1, false), kAdoptReference);
  reffed_ptr<kvtcore::renderer::BlendState> blend(
      new kvtcore::renderer::BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference);
  reffed_ptr<kvtcore::renderer::TextureShaderState> shader(
      new kvtcore::renderer::TextureShaderState, kAdoptReference);
  const auto entity = CreateSpriteEntityFromAtlas(region, {0, 0}, 0, 0, 1, texture, blend, shader,
                                                  3, "dot");
  REQUIRE(entity->GetVertexData(3) != nullptr);
  CHECK(entity->GetVertexData(3)->name() == "Sprite Quad - dot");
  CHECK(entity->GetPasses() == std::vector<kvtcore::renderer::KVTPassID>{3});
  int states = 0;
  // Slot numbers are left open: the scan accepts any slot below 32 and requires three filled ones,
  // each holding one of the states passed in.
  for (int slot = 0; slot < 32; ++slot) {
    const auto state = entity->State(slot, 3);
    if (state == nullptr) continue;
    ++states;
    CHECK((state.get() == texture.get() || state.get() == blend.get() ||
           state.get() == shader.get()));
  }
  CHECK(states == 3);
}

}  // namespace kvt_generated_texture_atlas_test
