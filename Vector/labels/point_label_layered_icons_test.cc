// A point label's icons drawn layer by layer on Metal: which elements get a layered entity, how
// their layers stretch, and what is reported for elements that cannot have one.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/gl_label_scene_test_util.h"
#include "Vector/labels/point_label_layered_icons.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "platform_messages/object_array.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/report_recorder_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <functional>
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

// Any value but 0 would do for these tests: Prepare makes no entities for pass 0, so every case
// would then look refused.
constexpr kvtcore::renderer::KVTPassID kPass = 22;

// Entity resources on the recording Metal device, and 16 x 16 icons in its icon cache.
struct MetalIcons {
  // Members are initialised in declaration order, so the resource directory is in place before
  // `resources` is made, and it goes away only after this struct has dropped its reference to
  // them. Keep it first.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  std::shared_ptr<KVTEntityResources> resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);

  // Adds a solid image to the icon cache under `key` and wraps the cache's element. Callers give
  // each layer its own key so that the layers are separate entries. The new wrapper's initial
  // reference passes to the returned pointer, hence the adopt tag.
  reffed_ptr<TextureAtlasElement> Image(const char* key) const {
    auto* cache = resources->sharedResources()->metalVectorResources()->iconTextureCache();
    return reffed_ptr<TextureAtlasElement>(
        new TextureAtlasElement(cache->AddElementForKey(
            key, 1, kvt_atlas_test::SolidImage(16, 16, 200, 40, 0), false, 1)),
        kAdoptReference);
  }
};

// Runs Set and Prepare on one icon per case, without a renderer, then reads the outcome from the
// entity list, the uniform state and the recorded reports. It covers both kinds of refusal: the
// quiet one and the reported one.
TEST_CASE("icons and nine-patch text boxes draw their layers in one entity; others are refused") {
  const MetalIcons metal;
  REQUIRE(metal.resources != nullptr);
  const auto& resources = metal.resources;
  // Two 16 x 16 layers, bottom first.
  const std::vector<RenderLabelElementIcon::AtlasElement> layers = {metal.Image("bottom"),
                                                                    metal.Image("top")};
  const std::vector<RenderLabelElementIcon::RGBA> white(2, {255, 255, 255, 255});
  // The null second argument is the composite image, so this icon can be drawn only from its
  // layers. The two colour lists hold one entry per layer.
  const auto icon = std::make_shared<RenderLabelElementIcon>(1, nullptr, layers, white, white,
                                                             nullptr, 16, 16, 0);
  const auto text = std::make_shared<RenderLabelElementText>(
      1, "Exit 4", 12, 1, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold);
  // Both layers stretched to a 40 x 20 box around the text.
  const std::vector<NinePatchInfo> stretched(2, NinePatchInfo(40, 20));
  const auto box = [&](std::shared_ptr<RenderLabelElementIcon> box_icon,
                       std::vector<NinePatchInfo> nine_patches) {
    // The box is 40 x 20, the same size as the nine-patches, while the icon inside stays 16 x 16.
    // The quad size therefore tells whether the box or the icon decided the stretch.
    return std::make_shared<RenderLabelElementTextBox>(1, std::move(box_icon), text,
                                                       std::move(nine_patches), 40, 20, 4, 4, 0);
  };

  // One element and its expected outcome. `quad` serves twice: whether it has a value says if an
  // entity is expected at all, and its value gives the size to compare.
  struct Case {
    const char* what;
    std::shared_ptr<const RenderLabelElement> element;
    // The quad's size, or none for no entity.
    std::optional<kvtcore::math::Vector2f> quad;
    std::vector<std::string> reported;
  };
  // The refusals differ on purpose. A box without nine-patches must stay silent, while a box
  // without an icon and a bare text must each report exactly one message. The text's message ends
  // with its own string, "Exit 4".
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
    // Made anew for each case and before Prepare, so that the messages compared below come from
    // this case alone.
    kvtcore::renderer::ReportRecorder recorder;
    PointLabelLayeredIcons icons;
    // Element index 3 differs from the icon's position 0 in the list, so the later lookup by 3
    // succeeds only if it goes by element index and not by position.
    icons.Set({{3, c.element, {10, -5}, layers, white}});
    // With a null renderer nothing can be added and nothing was there to remove, so true here
    // means that an entity was made.
    CHECK(icons.Prepare(resources, kPass, 1, nullptr, nullptr) == c.quad.has_value());
    CHECK(recorder.messages() == c.reported);
    // A refused icon still takes a slot, holding null, because the entity list runs parallel to
    // the icons. REQUIRE stops the case before the next line indexes an empty list.
    REQUIRE(icons.entities().size() == 1);
    CHECK((icons.entities()[0] != nullptr) == c.quad.has_value());
    const auto uniforms = icons.UniformStateForElement(3);
    CHECK((uniforms != nullptr) == c.quad.has_value());
    // Refused cases end here: there is no uniform state to read, and `quad` has no value to
    // dereference.
    if (uniforms == nullptr) continue;
    CHECK(uniforms->layer_count() == 2);
    // At scale 1 the icon's offset arrives unchanged as the translation.
    CHECK(uniforms->translation == kvtcore::math::Vector2f{10, -5});
    // The quad bounds are read only after this update. Entries 2 and 3 are the width and height:
    // 16 and 16 for the plain icon, 40 and 20 for the text box.
    uniforms->UpdateLayerTransforms(false);
    CHECK(uniforms->vertex_block.quad_bounds[2] == doctest::Approx(c.quad->x));
    CHECK(uniforms->vertex_block.quad_bounds[3] == doctest::Approx(c.quad->y));
  }
}

// Builds a transition entity directly, without PointLabelLayeredIcons, from two starting layers to
// one target layer. The unequal counts show which side is drawn: a layer count of 2 can only come
// from `from`.
TEST_CASE("a transition's layered entity draws the layers it starts from") {
  const MetalIcons metal;
  REQUIRE(metal.resources != nullptr);
  const auto vector = metal.resources->sharedResources()->metalVectorResources();
  const kvtcore::vector::LayerElements from = {metal.Image("from bottom")->metal_element(),
                                               metal.Image("from top")->metal_element()};
  const kvtcore::vector::LayerElements to = {metal.Image("to")->metal_element()};
  const kvtcore::vector::LayerColors white(2, {255, 255, 255, 255});
  for (const bool nine_patch : {false, true}) {
    CAPTURE(nine_patch);
    // One nine-patch per starting layer, or an empty list for plain layers. The target's patch
    // list stays empty in both rounds, so only the starting side changes the size.
    const std::vector<NinePatchInfo> patches =
        nine_patch ? std::vector<NinePatchInfo>(2, NinePatchInfo(40, 20))
                   : std::vector<NinePatchInfo>{};
    const auto entity = kvtcore::vector::CreateTransitionLayeredSpriteEntity(
        *vector, from, patches, white, {6, 7}, to, {}, {{255, 255, 255, 255}}, 1, kPass);
    REQUIRE(entity != nullptr);
    // The cast is unchecked, so it relies on the entity having been made by the layered sprite
    // builder just above. REQUIRE catches a missing state but not one of another type.
    const auto uniforms = std::static_pointer_cast<kvtcore::vector::LayeredSpriteUniformState>(
        entity->UniformState(kPass));
    REQUIRE(uniforms != nullptr);
    CHECK(uniforms->layer_count() == 2);
    CHECK(uniforms->translation == kvtcore::math::Vector2f{6, 7});
    // Plain layers keep their image size of 16 x 16, while nine-patches stretch them to 40 x 20.
    CHECK(uniforms->max_layer_size ==
          (nine_patch ? kvtcore::math::Vector2f{40, 20} : kvtcore::math::Vector2f{16, 16}));
  }
}

// One icon with a composite image and two layers whose animation reveals them in the in-phase.
class AnimatedIconRow final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  // Calls `image` three times here and does not keep it, so whatever the callback captures need
  // only live until construction ends.
  explicit AnimatedIconRow(std::function<reffed_ptr<TextureAtlasElement>(const char*)> image)
      : composite_(image("composite")), layers_{image("bottom"), image("top")} {}
  // Ignores its arguments and returns one row with one new element, so the icon is always element
  // 0 of the label. A new animation is built on each call because it is moved into the element.
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    // One layer animation for each of the two layers. Only the in-phase array is filled, which is
    // why the out states below expect the composite image.
    auto in_phase = ZRCObjectArray::array();
    in_phase->addObject(KVTx_LQVCIconLayerAnimation::create());
    in_phase->addObject(KVTx_LQVCIconLayerAnimation::create());
    auto animation = KVTx_LQVCIconAnimation::create();
    animation->setAnimationsInArray(std::move(in_phase));
    const std::vector<RenderLabelElementIcon::RGBA> white(2, {255, 255, 255, 255});
    return {{std::make_shared<RenderLabelElementIcon>(1, composite_, layers_, white, white,
                                                      std::move(animation), 16, 16, 0)}};
  }

 private:
  reffed_ptr<TextureAtlasElement> composite_;
  std::vector<RenderLabelElementIcon::AtlasElement> layers_;
};

// Walks a label whose icon animates in the in-phase through the animation states: the icon
// draws layer by layer only while its element animates, and from its composite image again
// once the phase is over. `layered_entity` says whether the back end makes a layered entity.
void CheckIconFollowsAnimationStates(
    const std::shared_ptr<KVTEntityResources>& resources,
    std::function<reffed_ptr<TextureAtlasElement>(const char*)> image,
    kvtcore::renderer::EntityRenderer* renderer, const kvtcore::vector::Camera& camera,
    const kvtcore::renderer::Behavior* behavior, bool layered_entity) {
  using kvtcore::vector::RenderLabel;
  using kvtcore::vector::RenderLabelGroup;
  using kvtcore::vector::RenderPointLabel;
  auto label = RenderPointLabel::CreateLabel(
      {{100, 100}}, 1,
      std::make_unique<RenderLabelGroup>(std::make_shared<AnimatedIconRow>(std::move(image)),
                                         std::vector<int32_t>{}, 10, RenderLabelGroup::kPointLabel,
                                         1, 1, 1, 1),
      nullptr, false, {}, kvtcore::model::Alignment(1, 1, 1), {}, false,
      kvtcore::vector::testing::FlatCamera());
  REQUIRE(label != nullptr);
  // The resources and the icon pass are both set before the first PrepareToDraw, which needs them
  // to make the icon's sprites or entities.
  label->set_entity_resources(resources);
  label->SetIconsRenderPassID(kvtcore::vector::testing::kGLLabelScenePass);
  kvtcore::renderer::ReportRecorder recorder;
  // The order matters, since one label goes through all the states. The second kStartIn checks
  // that layers come back after a rest, and the step from there to kOut checks that they are
  // dropped when the in-phase is cut short.
  const struct {
    RenderLabel::AnimationState state;
    bool layered;
  } cases[] = {
      {RenderLabel::kNone, false},        {RenderLabel::kStartIn, true}, {RenderLabel::kIn, true},
      {RenderLabel::kSteadyState, false}, {RenderLabel::kStartIn, true}, {RenderLabel::kOut, false},
      {RenderLabel::kStartOut, false},    {RenderLabel::kNone, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.state);
    label->SetAnimationState(c.state);
    label->PrepareToDraw(renderer, camera, false, 0, behavior);
    // The two forms exclude each other: a layered state has no composite sprite and one layered
    // icon, any other state the reverse. A label showing both would draw its icon twice.
    CHECK(label->composite_icon_sprites().size() == (c.layered ? 0u : 1u));
    const auto& layered = label->layered_icon_entities();
    REQUIRE(layered.icons().size() == (c.layered ? 1u : 0u));
    if (c.layered) {
      CHECK(layered.icons()[0].element_index == 0);
      CHECK(layered.icons()[0].layers.size() == 2);
      // The icon is listed on both back ends, but its uniform state exists only where an entity
      // could be made. On GL the list has one icon and the lookup gives null.
      CHECK((label->LayeredSpriteUniformStateForElement(0) != nullptr) == layered_entity);
    }
    // With a renderer the label's entities are in it and nothing waits.
    if (renderer != nullptr) CHECK(label->IsStable());
  }
  // The recorder spans all the states, so a report from any step fails here.
  CHECK_MESSAGE(recorder.messages().empty(), recorder.messages());
  label->RemoveEntitiesFromRenderer(renderer, behavior);
}

TEST_CASE("an icon animating in the current phase draws its layers, at rest its composite image") {
  SUBCASE("Metal: a layered entity while the layers animate") {
    const MetalIcons metal;
    REQUIRE(metal.resources != nullptr);
    const auto camera = kvtcore::vector::testing::MakeFlatLabelSceneCamera();
    // Renderer and behavior are null, so entities are made but never added, and the IsStable check
    // in the walk is skipped.
    CheckIconFollowsAnimationStates(
        metal.resources, [&metal](const char* key) { return metal.Image(key); }, nullptr, *camera,
        nullptr, true);
  }
  SUBCASE("GL: no layered entity, and nothing else breaks") {
    // The scene owns the atlases, renderer, camera and behavior used below, and must outlive the
    // call. The lambda copies only the raw cache pointer.
    kvtcore::vector::testing::GLLabelScene scene;
    auto* icons = scene.gl.atlases->icon_cache().get();
    CheckIconFollowsAnimationStates(
        scene.gl.resources,
        [icons](const char* key) {
          return reffed_ptr<TextureAtlasElement>(
              new TextureAtlasElement(
                  icons->AddIconForKey(key, kvt_atlas_test::SolidImage(16, 16, 200, 40, 0), 1)),
              kAdoptReference);
        },
        &scene.renderer, *scene.camera, &scene.behavior, false);
  }
}

}  // namespace point_label_layered_icons_test
