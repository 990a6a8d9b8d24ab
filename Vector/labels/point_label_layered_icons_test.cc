// A point label's icons drawn layer by layer on Metal: which elements get a layered entity, how
// their layers stretch, and what is reported for elements that cannot have one.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/label_elements/layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/point_label_layered_icons.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace point_label_layered_icons_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::NinePatchInfo;
using kvtcore::vector::PointLabelLayeredIcons;
using kvtcore::vector::RenderLabelElement;
using kvtcore::vector::RenderLabelElementIcon;
using kvtcore::vector::RenderLabelElementText;
using kvtcore::vector::RenderLabelElementTextBox;
using kvtcore::vector::TextureAtlasElement;

constexpr kvtcore::renderer::KVTPassID kPass = 22;

TEST_CASE("icons and nine-patch text boxes draw their layers in one entity; others are refused") {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  const auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  auto* cache = resources->sharedResources()->metalVectorResources()->iconTextureCache();
  // Two 16 x 16 layers, bottom first.
  std::vector<RenderLabelElementIcon::AtlasElement> layers;
  for (const char* key : {"bottom", "top"}) {
    layers.emplace_back(new TextureAtlasElement(cache->AddElementForKey(
                            key, 1, kvt_atlas_test::SolidImage(16, 16, 200, 40, 0), false, 1)),
                        kAdoptReference);
  }
  const std::vector<RenderLabelElementIcon::RGBA> white(2, {255, 255, 255, 255});
  const auto icon = std::make_shared<RenderLabelElementIcon>(1, nullptr, layers, white, white,
                                                             nullptr, 16, 16, 0);
  const auto text = std::make_shared<RenderLabelElementText>(
      1, "Exit 4", 12, 1, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold);
  // Both layers stretched to a 40 x 20 box around the text.
  const std::vector<NinePatchInfo> stretched(2, NinePatchInfo(40, 20));
  const auto box = [&](std::shared_ptr<RenderLabelElementIcon> box_icon,
                       std::vector<NinePatchInfo> nine_patches) {
    return std::make_shared<RenderLabelElementTextBox>(1, std::move(box_icon), text,
                                                       std::move(nine_patches), 40, 20, 4, 4, 0);
  };

  struct Case {
    const char* what;
    std::shared_ptr<const RenderLabelElement> element;
    // The quad's size, or none for no entity.
    std::optional<kvtcore::math::Vector2f> quad;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"an icon's plain layers", icon, kvtcore::math::Vector2f{16, 16}, {}},
      {"a text box's layers stretched around its text",
       box(icon, stretched),
       kvtcore::math::Vector2f{40, 20},
       {}},
      {"a text box without nine-patches has no layered form", box(icon, {}), std::nullopt, {}},
      {"a text box without an icon",
       box(nullptr, stretched),
       std::nullopt,
       {"Text box has no icon"}},
      {"a text", text, std::nullopt, {"Invalid label element for icon layer: Exit 4"}},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    kvtcore::renderer::ReportRecorder recorder;
    PointLabelLayeredIcons icons;
    icons.Set({{3, c.element, {10, -5}, layers, white}});
    CHECK(icons.Prepare(resources, kPass, 1, nullptr, nullptr) == c.quad.has_value());
    CHECK(recorder.messages() == c.reported);
    REQUIRE(icons.entities().size() == 1);
    CHECK((icons.entities()[0] != nullptr) == c.quad.has_value());
    const auto uniforms = icons.UniformStateForElement(3);
    CHECK((uniforms != nullptr) == c.quad.has_value());
    if (uniforms == nullptr) continue;
    CHECK(uniforms->layer_count() == 2);
    CHECK(uniforms->translation == kvtcore::math::Vector2f{10, -5});
    uniforms->UpdateLayerTransforms(false);
    CHECK(uniforms->vertex_block.quad_bounds[2] == doctest::Approx(c.quad->x));
    CHECK(uniforms->vertex_block.quad_bounds[3] == doctest::Approx(c.quad->y));
  }
}

}  // namespace point_label_layered_icons_test
