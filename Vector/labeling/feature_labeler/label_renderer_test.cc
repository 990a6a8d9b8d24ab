/*
 * Drives LabelRenderer through adding, replacing, fading and removing labels, and checks which
 * labels it holds, what its icon batches contain and where icons land on screen. The earlier cases
 * mostly use FakeLabel to look at the bookkeeping alone, while the later ones lay out real point
 * and line labels, with rows of icons from IconRow. Fixture gives the GL setup; two cases build a
 * renderer with Metal resources instead. Batches take up their changes in PrepareToDraw, so each
 * case runs a frame before it counts sprites.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/indoor/label_update_delegate_test_util.h"
#include "Vector/labeling/feature_labeler/fake_render_label_test_util.h"
#include "Vector/labeling/feature_labeler/label_renderer.h"
#include "Vector/labeling/feature_labeler/synthetic_feature_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_line_label.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace label_renderer_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::DrawableRenderLabel;
using kvtcore::vector::LabelRenderer;
using kvtcore::vector::Sprite;
using kvtcore::vector::SpriteRef;

using kvtcore::vector::testing::FakeLabel;

// Each call makes a new element with a 10 x 10 region, so no two sprites share one.
reffed_ptr<kvtcore::vector::TextureAtlasElement> MakeAtlasElement() {
  kvtcore::vector::TextureAtlasRegion region;
  region.width = 10;
  region.height = 10;
  return reffed_ptr<kvtcore::vector::TextureAtlasElement>(
      new kvtcore::vector::TextureAtlasElement(
          std::make_shared<kvtcore::vector::MetalTextureAtlasElement>(nullptr, nullptr, 0, region,
                                                                      0, 0, "icon", 1.0f)),
      kAdoptReference);
}

// Only x varies between sprites. The cases using it count sprites and do not check where they are
// drawn.
SpriteRef MakeSprite(float x) {
  return SpriteRef(new Sprite(MakeAtlasElement(), {}, {x, 10}, nullptr, {255, 255, 255, 255}),
                   kAdoptReference);
}

// The target is 400 x 300 and the camera looks at the world origin, so a label anchored there
// lands at (200, 150) on screen. The later cases take their expected positions from this.
reffed_ptr<kvtcore::vector::Camera> MakeCamera() {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(400, 300, 1, 1), kAdoptReference);
  const kvtcore::vector::CameraPosition position(kvtcore::model::Point2D(0, 0), 12, 0, 0, 0, 0,
                                                 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(new kvtcore::vector::Camera(target, position),
                                             kAdoptReference);
}

// On GL (no Metal resources), with no renderer: batches queue and apply their changes alone.
struct Fixture {
  LabelRenderer renderer{nullptr, nullptr, MakeCamera(), nullptr};
  std::vector<std::shared_ptr<DrawableRenderLabel>> removed;
  Fixture() {
    // The callback captures `this`, so the fixture must not move. LabelRenderer's deleted copy
    // constructor rules out copying or moving it.
    renderer.set_removed_callback([this](const auto& label) { removed.push_back(label); });
  }
  size_t SpritesInBatch(kvtcore::renderer::KVTPassID pass) {
    const auto* batches = renderer.IconBatchesForPass(pass);
    // A pass without batches ends the case here, before the null pointer is used.
    REQUIRE(batches != nullptr);
    // The downcast relies on LabelRenderer filling its icon batches with GLBaseLabelIconBatch and
    // nothing else. It puts one batch in each pass, so front() is the whole pass.
    return static_cast<kvtcore::vector::GLBaseLabelIconBatch&>(*batches->front())
        .sprite_group()
        .sprite_count();
  }
};

TEST_CASE("a clone replaces the label held under its identifier") {
  Fixture f;
  // The identifier is the address of the static, which stays unique while the test runs; its value
  // does not matter.
  static const int kId = 0;
  auto original = std::make_shared<FakeLabel>(&kId);
  original->sprites = {MakeSprite(10)};
  f.renderer.AddLabels({original});
  // The first frame moves the icon into the batch. FakeLabel uses pass 27 unless it is given
  // another.
  f.renderer.PrepareToDraw(false, 0, nullptr);
  REQUIRE(f.SpritesInBatch(27) == 1);

  auto clone = std::make_shared<FakeLabel>(&kId);
  clone->sprites = {MakeSprite(20), MakeSprite(30)};
  f.renderer.AddLabels({clone});
  CHECK(f.renderer.labels().size() == 1);
  CHECK(f.renderer.labels().contains(clone));
  // The replacement takes place inside AddLabels, before any new frame, and is reported through
  // the removed callback once.
  REQUIRE(f.removed.size() == 1);
  CHECK(f.removed[0] == original);
  CHECK(original->removed_from_renderer == 1);
  // The label's own flag is cleared at once, although the batch is only looked at again after the
  // next frame.
  CHECK_FALSE(original->icons_are_rendered_in_batch());
  f.renderer.PrepareToDraw(false, 0, nullptr);
  // Two sprites are the clone's alone; three would mean that the replaced label's icon had stayed
  // behind.
  CHECK(f.SpritesInBatch(27) == 2);
  CHECK(clone->icons_are_rendered_in_batch());
}

TEST_CASE("faded-out labels stay until they turn invisible; without fade they go at once") {
  for (const bool fade : {true, false}) {
    CAPTURE(fade);
    Fixture f;
    f.renderer.set_fade(fade);
    static const int kId = 0;
    auto label = std::make_shared<FakeLabel>(&kId);
    f.renderer.AddLabels({label});
    // Only with fade on does the renderer call PrepareForAddition, which the fake label shows as
    // fading_in.
    CHECK(label->fading_in == fade);
    // The null stands for an identifier nobody holds, and it must be passed over in both modes.
    f.renderer.FadeOutLabelsWithIdentifiers({&kId, nullptr});
    CHECK(f.renderer.labels().size() == (fade ? 1u : 0u));
    bool dirty = false;
    f.renderer.PrepareToDraw(false, 0, &dirty);
    CHECK(f.renderer.labels().size() == (fade ? 1u : 0u));
    // Neither mode reports a change in this frame: with fade the label is still visible, and
    // without it the label was gone before the frame began.
    CHECK_FALSE(dirty);
    f.renderer.PrepareToDraw(false, 0, &dirty);
    CHECK(f.renderer.labels().empty());
    // The second frame finds the faded label invisible and removes it, which sets the flag.
    // Without fade there was nothing left to remove.
    CHECK(dirty == fade);
  }
}

TEST_CASE("a label the camera rejects is removed at the next frame") {
  Fixture f;
  static const int kId = 0;
  auto label = std::make_shared<FakeLabel>(&kId);
  // Makes the fake's UpdateCamera return false. The frame below passes camera_changed as false, so
  // it is the addition itself that triggers the camera update.
  label->projects = false;
  f.renderer.AddLabels({label});
  f.renderer.PrepareToDraw(false, 0, nullptr);
  CHECK(f.renderer.labels().empty());
  // The rejected label was dropped before the step that prepares labels for drawing.
  CHECK(label->prepared == 0);
}

TEST_CASE("the update delegate adjusts added labels, and all labels in a frame after its change") {
  Fixture f;
  auto delegate = std::make_shared<kvtcore::vector::testing::RecordingLabelUpdateDelegate>();
  f.renderer.set_label_update_delegate(delegate);
  // All three values are equal, but the elements have different addresses, and those are the
  // identifiers.
  static const int kIds[3] = {};
  auto a = std::make_shared<FakeLabel>(&kIds[0]);
  auto b = std::make_shared<FakeLabel>(&kIds[1]);
  f.renderer.AddLabels({a, b});
  // The two labels arrive in a single call and in the order given, not one call per label.
  REQUIRE(delegate->lists.size() == 1);
  CHECK(delegate->lists[0] == std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>{a, b});
  // An empty list returns early and does not reach the delegate.
  f.renderer.AddLabels({});
  CHECK(delegate->lists.size() == 1);

  f.renderer.PrepareToDraw(false, 0, nullptr);
  // The delegate reported no change, so the frame had no reason to hand it the labels.
  CHECK(delegate->sets.empty());
  auto c = std::make_shared<FakeLabel>(&kIds[2]);
  f.renderer.AddLabels({c});
  delegate->changed = true;
  f.renderer.PrepareToDraw(false, 0, nullptr);
  REQUIRE(delegate->sets.size() == 1);
  // The set holds all the labels, including the two added before the change, not just the latest
  // one.
  CHECK(delegate->sets[0].size() == 3);
  CHECK(delegate->sets[0].contains(a));
  CHECK(delegate->sets[0].contains(c));
  // The change was consumed: the next frame leaves the labels alone.
  f.renderer.PrepareToDraw(false, 0, nullptr);
  CHECK(delegate->sets.size() == 1);
  // The lists are {a, b} and {c}, both from AddLabels. Updates made during a frame arrive as sets.
  CHECK(delegate->lists.size() == 2);
}

TEST_CASE("an icon batch takes only labels whose icons it can draw as they are") {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since lambdas without captures convert to it. A set_up
    // that needs to capture something would not fit here.
    void (*set_up)(FakeLabel&);
    bool batched;
  };
  // Being in the map plane keeps a point label out of the batch but not a line label, so the rule
  // depends on the label's type as well as on the flag.
  const Case cases[] = {
      {"a plain point label", [](FakeLabel&) {}, true},
      {"a line label", [](FakeLabel& l) { l.type = DrawableRenderLabel::kLineLabel; }, true},
      {"an image label", [](FakeLabel& l) { l.type = DrawableRenderLabel::kImageLabel; }, false},
      {"an element animation", [](FakeLabel& l) { l.animation = 2; }, false},
      {"a point label in the map plane", [](FakeLabel& l) { l.map_plane = true; }, false},
      {"a line label in the map plane",
       [](FakeLabel& l) {
         l.type = DrawableRenderLabel::kLineLabel;
         l.map_plane = true;
       },
       true},
      {"icons with separately animated layers", [](FakeLabel& l) { l.separate_layers = true; },
       false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Fixture f;
    static const int kId = 0;
    auto label = std::make_shared<FakeLabel>(&kId);
    label->sprites = {MakeSprite(10)};
    // Applied before the label is added, so the very first assignment already sees the special
    // setting.
    c.set_up(*label);
    f.renderer.AddLabels({label});
    f.renderer.PrepareToDraw(false, 0, nullptr);
    CHECK(label->icons_are_rendered_in_batch() == c.batched);
    CHECK(f.SpritesInBatch(27) == (c.batched ? 1u : 0u));
    // The label itself is prepared once in either case; a batch takes over the icons, not the
    // label's own frame step.
    CHECK(label->prepared == 1);
  }
}

TEST_CASE("a batched label that starts animating leaves the batch and draws its own icons") {
  Fixture f;
  static const int kId = 0;
  auto label = std::make_shared<FakeLabel>(&kId);
  label->sprites = {MakeSprite(10)};
  f.renderer.AddLabels({label});
  f.renderer.PrepareToDraw(false, 0, nullptr);
  REQUIRE(f.SpritesInBatch(27) == 1);

  label->sprites = {MakeSprite(10), MakeSprite(40)};
  // Raised together with the sprites. The batch then goes from one sprite to two without the label
  // being added again.
  ++label->version;
  f.renderer.PrepareToDraw(false, 0, nullptr);
  CHECK(f.SpritesInBatch(27) == 2);

  // The batch can no longer draw the label, so the frame's assignment step drops it and then fails
  // to place it again.
  label->animation = 1;
  f.renderer.PrepareToDraw(false, 0, nullptr);
  CHECK_FALSE(label->icons_are_rendered_in_batch());
  CHECK(f.SpritesInBatch(27) == 0);
}

TEST_CASE("screen-ordered icon passes have batches on GL only") {
  Fixture gl;
  // Declared before the resources and the renderer, so it is destroyed after both of them.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  LabelRenderer metal(nullptr, resources, MakeCamera(), nullptr);
  // These are the passes that the constructor marks as GL only with screen order. With Metal
  // active they have no entry, so the lookup gives null, not an empty list.
  for (const kvtcore::renderer::KVTPassID pass : {22, 30, 35, 41}) {
    CAPTURE(pass);
    CHECK(gl.renderer.IconBatchesForPass(pass) != nullptr);
    CHECK(metal.IconBatchesForPass(pass) == nullptr);
  }
  // The other four passes have a batch whichever way drawing is done.
  for (const kvtcore::renderer::KVTPassID pass : {27, 28, 29, 42}) {
    CAPTURE(pass);
    CHECK(gl.renderer.IconBatchesForPass(pass) != nullptr);
    CHECK(metal.IconBatchesForPass(pass) != nullptr);
  }
  static const int kId = 0;
  // The label is an ordinary one that a batch would accept. It stays unbatched only because its
  // pass 22 has no batch here.
  auto label = std::make_shared<FakeLabel>(&kId, 22);
  label->sprites = {MakeSprite(10)};
  metal.AddLabels({label});
  metal.PrepareToDraw(false, 0, nullptr);
  CHECK_FALSE(label->icons_are_rendered_in_batch());
}

// A point label at the world origin, or a line label along the x axis through it.
std::shared_ptr<DrawableRenderLabel> OriginLabel(bool line) {
  if (line) {
    auto label = std::make_shared<kvtcore::vector::RenderLineLabel>(
        kvtcore::vector::RenderLineLabel::Settings{.text_size = 4});
    // The line is 2000 long and symmetric about the origin, so the 40 long piece fitted to its
    // middle is centred on the origin too.
    label->set_line(KVTPolyline2D::initWithVector({{-1000, 0}, {1000, 0}}), 40);
    return label;
  }
  return kvtcore::vector::RenderPointLabel::CreateLabel(
      {{0, 0}}, 1, kvtcore::vector::testing::MakeGroup({{20}}, 10), nullptr, false, {},
      kvtcore::model::Alignment(), {}, false, kvtcore::vector::testing::FlatCamera());
}

kvtcore::math::Vector2f ScreenCenter(const DrawableRenderLabel& label) {
  if (label.label_type() == DrawableRenderLabel::kPointLabel) {
    // The label type decides the cast, so it must match the object's real class; a static_cast
    // does not check it.
    return static_cast<const kvtcore::vector::RenderPointLabel&>(label).LabelCenter();
  }
  const auto fitted =
      static_cast<const kvtcore::vector::RenderLineLabel&>(label).fitted_centerline();
  REQUIRE(fitted != nullptr);
  return fitted->center();
}

TEST_CASE("point and line labels are laid out by the view's camera and kept while in zoom range") {
  // The camera looks at the origin from zoom 12; a label shows from two zooms below its
  // feature's minimum.
  struct Case {
    bool line;
    float min_zoom;
    bool kept;
  };
  // At zoom 12, a minimum of 13.5 gives 13.5 - 2 = 11.5 and the label stays, while 14.5 gives 12.5
  // and it goes. Both kinds of label follow the same rule.
  for (const Case& c : {Case{false, 13.5f, true}, Case{false, 14.5f, false},
                        Case{true, 13.5f, true}, Case{true, 14.5f, false}}) {
    CAPTURE(c.line);
    CAPTURE(c.min_zoom);
    Fixture f;
    // With fade off the label is at full alpha from the start, so only the zoom range can make it
    // invisible.
    f.renderer.set_fade(false);
    auto feature = kvtcore::vector::testing::SyntheticFeature::Make();
    feature->min_zoom = c.min_zoom;
    std::shared_ptr<DrawableRenderLabel> label = OriginLabel(c.line);
    REQUIRE(label != nullptr);
    // Both classes that OriginLabel can return are FadingRenderLabels, which this unchecked
    // downcast depends on.
    static_cast<kvtcore::vector::FadingRenderLabel&>(*label).set_feature(feature);
    f.renderer.AddLabels({label});
    CHECK(label->current_alpha() == 1);
    f.renderer.PrepareToDraw(true, 0, nullptr);
    // 150 is half the target's height of 300. This can be read for a removed label too, because
    // the case still holds a reference and layout comes before the removal.
    CHECK(ScreenCenter(*label).y == doctest::Approx(150));
    CHECK(f.renderer.labels().contains(label) == c.kept);
    CHECK(f.removed.size() == (c.kept ? 0u : 1u));
  }
}

// A 10 x 10 icon with a composite image in the atlas.
class AtlasIcon final : public kvtcore::vector::RenderLabelElement {
 public:
  Type type() const override { return kIcon; }
  float GetContentWidth() const override { return 10; }
  float GetContentHeight() const override { return 10; }
  // Having a composite image is what gets an element a sprite of its own; in IconRow the boxes
  // return none and get no sprite.
  reffed_ptr<kvtcore::vector::TextureAtlasElement> composite_element() const override {
    return MakeAtlasElement();
  }
  std::string StringValue() const override { return "icon"; }
};

// One row: an atlas icon, a plain box (no composite image), a pending icon, an atlas icon.
class IconRow final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    using kvtcore::vector::testing::Box;
    // Four elements of width 10 make a row 40 wide. Only the first and the last have a composite
    // image, so two sprites are expected, at the two ends of the row.
    return {{std::make_shared<AtlasIcon>(), std::make_shared<Box>(10, 10),
             std::make_shared<Box>(10, 10, kvtcore::math::Vector2f{}, Box::kPendingIcon),
             std::make_shared<AtlasIcon>()}};
  }
};

TEST_CASE("a point label's icons with composite images are drawn by the icon batch") {
  Fixture f;
  f.renderer.set_fade(false);
  auto group = std::make_unique<kvtcore::vector::RenderLabelGroup>(
      std::make_shared<IconRow>(), std::vector<int32_t>{}, 12,
      kvtcore::vector::RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  std::shared_ptr<kvtcore::vector::RenderPointLabel> label =
      kvtcore::vector::RenderPointLabel::CreateLabel({{0, 0}}, 1, std::move(group), nullptr, false,
                                                     {}, kvtcore::model::Alignment(), {}, false,
                                                     kvtcore::vector::testing::FlatCamera());
  REQUIRE(label != nullptr);
  f.renderer.AddLabels({label});
  f.renderer.PrepareToDraw(true, 0, nullptr);
  // The plain box and the pending icon take up room in the row but contribute no sprite.
  REQUIRE(label->composite_icon_sprites().size() == 2);
  CHECK(label->icon_sprites_version() == 1);
  CHECK(label->icons_are_rendered_in_batch());
  // Here the icons go to pass 22, which has a batch because the fixture runs on GL.
  CHECK(f.SpritesInBatch(22) == 2);
  // A row 40 wide centred on the anchor: the first icon's centre 15 left of it, the last's 15
  // right; both follow the anchor on screen.
  const auto& sprites = label->composite_icon_sprites();
  CHECK(sprites[0]->offset.x == doctest::Approx(-15));
  CHECK(sprites[1]->offset.x == doctest::Approx(15));
  CHECK(sprites[0]->offset.y == doctest::Approx(sprites[1]->offset.y));
  // The anchor is the world origin, which lies at the centre of the 400 x 300 target. Both sprites
  // carry that same position and differ only in their offsets.
  CHECK(sprites[0]->screen_position.x == doctest::Approx(200));
  CHECK(sprites[1]->screen_position.y == doctest::Approx(150));
  CHECK(sprites[0]->ordering->index == 0);
  // The index counts sprites, not elements: the last icon is the fourth element of the row but
  // gets index 1.
  CHECK(sprites[1]->ordering->index == 1);

  // A changed opacity reaches the sprites the batch holds, which are marked changed.
  const int32_t version = sprites[0]->version;
  label->opacity().set_alpha(0.25f, false);
  // The camera has not changed, so the new opacity has to reach the sprites without a new layout.
  f.renderer.PrepareToDraw(false, 0, nullptr);
  CHECK(sprites[0]->alpha == 0.25f);
  CHECK(sprites[1]->alpha == 0.25f);
  // One opacity change raises the version by exactly one.
  CHECK(sprites[0]->version == version + 1);
  // The list of sprites was not rebuilt; only the sprites in it changed, so `sprites` still refers
  // to the current ones.
  CHECK(label->icon_sprites_version() == 1);
}

TEST_CASE("a line label's shield icon is drawn at the fitted line's centre, turned with it") {
  Fixture f;
  f.renderer.set_fade(false);
  auto label = std::make_shared<kvtcore::vector::RenderLineLabel>(
      kvtcore::vector::RenderLineLabel::Settings{.text_size = 4});
  // The content length is 0, so the length of the fitted line has to come from the label group set
  // next.
  label->set_line(KVTPolyline2D::initWithVector({{-1000, 0}, {1000, 0}}), 0);
  label->set_label_group(std::make_unique<kvtcore::vector::RenderLabelGroup>(
      std::make_shared<IconRow>(), std::vector<int32_t>{}, 12,
      kvtcore::vector::RenderLabelGroup::kLineLabel, 1, 1, 1, 1));
  f.renderer.AddLabels({label});
  f.renderer.PrepareToDraw(true, 0, nullptr);
  const auto fitted = label->fitted_centerline();
  REQUIRE(fitted != nullptr);
  // Four elements of 10 make 40, the width of the shield's row.
  CHECK(fitted->length() == doctest::Approx(40));
  REQUIRE(label->composite_icon_sprites().size() == 2);
  CHECK(f.SpritesInBatch(22) == 2);
  // Both icons share the centre of the fitted line as their position and its bearing as their
  // rotation. What keeps them apart is the offset, -15 for the first.
  for (const auto& sprite : label->composite_icon_sprites()) {
    CHECK(sprite->screen_position.x == doctest::Approx(fitted->center().x));
    CHECK(sprite->screen_position.y == doctest::Approx(150));
    CHECK(sprite->rotation == doctest::Approx(fitted->bearing()));
  }
  CHECK(label->composite_icon_sprites()[0]->offset.x == doctest::Approx(-15));
}

// On Metal the GL-only icons pass 22 has no batch: point and line labels draw their composite
// icons with entities of their own, placed, turned and faded as their sprites are.
TEST_CASE("labels whose icons no batch takes draw them with entities of their own") {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  LabelRenderer renderer(nullptr, resources, MakeCamera(), nullptr);
  renderer.set_fade(false);
  std::shared_ptr<kvtcore::vector::RenderPointLabel> point =
      kvtcore::vector::RenderPointLabel::CreateLabel(
          {{0, 0}}, 1,
          std::make_unique<kvtcore::vector::RenderLabelGroup>(
              std::make_shared<IconRow>(), std::vector<int32_t>{}, 12,
              kvtcore::vector::RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
          nullptr, false, {}, kvtcore::model::Alignment(), {}, false,
          kvtcore::vector::testing::FlatCamera());
  REQUIRE(point != nullptr);
  // Each label is given the resources itself, since here it has to build its own icon entities.
  point->set_entity_resources(resources);
  auto line = std::make_shared<kvtcore::vector::RenderLineLabel>(
      kvtcore::vector::RenderLineLabel::Settings{.text_size = 4});
  // A road rising to the right: the shield turns with it.
  line->set_line(KVTPolyline2D::initWithVector({{-1000, -600}, {1000, 600}}), 0);
  line->set_label_group(std::make_unique<kvtcore::vector::RenderLabelGroup>(
      std::make_shared<IconRow>(), std::vector<int32_t>{}, 12,
      kvtcore::vector::RenderLabelGroup::kLineLabel, 1, 1, 1, 1));
  line->set_entity_resources(resources);
  renderer.AddLabels({point, line});
  renderer.PrepareToDraw(true, 0, nullptr);

  auto fade = [](const kvtcore::renderer::BaseEntity& entity) {
    // Casting to a reference throws when the entity is of another class, while the pointer cast
    // below gives null, which REQUIRE catches.
    const auto& metal = dynamic_cast<const kvtcore::renderer::MetalEntity&>(entity);
    auto uniforms =
        std::dynamic_pointer_cast<kvtcore::renderer::MetalFadeUniformState>(metal.UniformState(22));
    REQUIRE(uniforms != nullptr);
    return uniforms->fade;
  };
  // Both pointers are cast to the base class because a braced list in a range-based for needs one
  // element type.
  for (const DrawableRenderLabel* label : {static_cast<DrawableRenderLabel*>(point.get()),
                                           static_cast<DrawableRenderLabel*>(line.get())}) {
    // Point labels return their entities directly and line labels keep them in a holder, so the
    // type picks the accessor.
    const auto& entities = label->label_type() == DrawableRenderLabel::kPointLabel
                               ? point->icon_entities()
                               : line->icon_entities().entities();
    const auto& sprites = label->composite_icon_sprites();
    CHECK_FALSE(label->icons_are_rendered_in_batch());
    // Both sizes are checked first, because the loop pairs entities and sprites by index.
    REQUIRE(entities.size() == 2);
    REQUIRE(sprites.size() == 2);
    for (size_t i = 0; i < 2; ++i) {
      const kvtcore::math::Matrix4f m = entities[i]->Transform();
      const Sprite& sprite = *sprites[i];
      CHECK(m.columns[3][0] == doctest::Approx(sprite.screen_position.x));
      // Sprites count y downwards and the entity's transform upwards, so a sprite at y 150 belongs
      // to a translation of -150.
      CHECK(m.columns[3][1] == doctest::Approx(-sprite.screen_position.y));
      // With no scaling, the first column of a rotation holds its cosine and sine; an unrotated
      // icon gives 1 and 0.
      CHECK(m.columns[0][0] == doctest::Approx(std::cos(sprite.rotation)));
      CHECK(m.columns[0][1] == doctest::Approx(std::sin(sprite.rotation)));
      CHECK(fade(*entities[i]) == 1.0f);
    }
  }
  // Makes sure that the line really turned its icons; with a rotation of 0 the checks above would
  // prove little.
  CHECK(line->composite_icon_sprites()[0]->rotation != 0);

  point->opacity().set_alpha(0.25f, false);
  renderer.PrepareToDraw(false, 0, nullptr);
  // The opacity reaches the entities' uniforms in a frame where the camera did not change.
  CHECK(fade(*point->icon_entities()[0]) == 0.25f);
  CHECK(fade(*point->icon_entities()[1]) == 0.25f);

  // Clearing goes through the same removal as a single label, so the entities leave the renderer
  // as well as the labels leaving the set.
  renderer.ClearLabels();
  CHECK_FALSE(point->icon_entities_added());
  CHECK_FALSE(line->icon_entities().added());
}

}  // namespace label_renderer_test
