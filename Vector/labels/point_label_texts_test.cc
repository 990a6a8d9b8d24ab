// A render point label's texts on the GL back end: made for the label's layout, handed to its
// text groups, and the box a text's style draws behind it made only once the text's glyphs are
// in the atlas (their images come back on the main queue).

#include "Vector/base/atlas_test_util.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/label_styler.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/gl_label_scene_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_line_label.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace point_label_texts_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Alignment;
using kvtcore::vector::RenderLabelElementText;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::RenderPointLabel;

// The label, its icons and both text passes share this one pass, so the pass cannot explain any
// draw order seen below. Only the entities' own orderings can.
constexpr kvtcore::renderer::KVTPassID kPass = kvtcore::vector::testing::kGLLabelScenePass;

// A text style whose box is filled amber, padded by (4, 2).
std::shared_ptr<KVTModelStyle> BoxedStyle() {
  kvtcore::model::TextBoxStyle box;
  // The box keeps this value unchanged through layout. The glyph waiting test compares it with the
  // finished background's fill colour.
  box.fill_color_ = 0xFFFFC107;
  box.padding_[0] = 4;
  box.padding_[1] = 2;
  auto builder = KVTModelStyleBuilder::init();
  builder->setTextBoxStyle(&box);
  builder->setComponentFlags(kKVTModelStyleComponentText | kKVTModelStyleComponentBox);
  return builder->style();
}

// One row of texts, each in `style`.
class Texts final : public RenderLabelGroup::ElementSource {
 public:
  Texts(std::vector<std::string> texts, std::shared_ptr<KVTModelStyle> style)
      : texts_(std::move(texts)), style_(std::move(style)) {}
  // The arguments are ignored and new elements are built on each call, so a label that lays itself
  // out again gets fresh elements with the same content. The row keeps the order of the strings,
  // and the tests rely on that when they address texts by element index.
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    RenderLabelGroup::Row row;
    for (const std::string& text : texts_) {
      row.push_back(std::make_shared<RenderLabelElementText>(
          1, text, 14, 1, style_, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold));
    }
    return {row};
  }

 private:
  std::vector<std::string> texts_;
  std::shared_ptr<KVTModelStyle> style_;
};

std::unique_ptr<RenderLabelGroup> Group(std::shared_ptr<RenderLabelGroup::ElementSource> source) {
  return std::make_unique<RenderLabelGroup>(std::move(source), std::vector<int32_t>{}, 10,
                                            RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
}

// Declare a Scene before the labels it makes. Locals are destroyed in reverse order, so the labels
// then go before the renderer and the GL resources they were given.
struct Scene : kvtcore::vector::testing::GLLabelScene {
  // A null `secondary` gives a label with its primary group alone. The resources and passes are
  // set here, before the first draw, because that draw is the one that makes the texts and their
  // entities.
  std::unique_ptr<RenderPointLabel>
  Label(std::shared_ptr<RenderLabelGroup::ElementSource> primary,
        std::shared_ptr<RenderLabelGroup::ElementSource> secondary,
        kvtcore::model::Point2D at = {100, 100}) {
    auto label = RenderPointLabel::CreateLabel(
        {at}, 1, Group(std::move(primary)),
        secondary != nullptr ? Group(std::move(secondary)) : nullptr, false, {Alignment(1, 1, 3)},
        Alignment(1, 1, 1), {}, false, kvtcore::vector::testing::FlatCamera());
    REQUIRE(label != nullptr);
    label->set_entity_resources(gl.resources);
    label->SetLabelRenderPassID(kPass);
    label->SetIconsRenderPassID(kPass);
    label->SetTextRenderPassIDs(kPass, kPass);
    return label;
  }
  // Runs one frame with the scene's own renderer, camera and behavior. The tests read the result
  // as "something changed": it is true on a first draw and after a text is given a new colour.
  bool Draw(RenderPointLabel& label) {
    return label.PrepareToDraw(&renderer, *camera, false, 0, &behavior);
  }
  // Draws until the label is stable, letting the glyph images arrive in between: they are
  // rasterised on the cache's queue and handed over on the main queue.
  void Settle(RenderPointLabel& label) {
    // The limit of 20 rounds turns a label that does not settle into a failed REQUIRE instead of a
    // hang. Stability is tested before each round, so a label that is already stable is not drawn
    // again.
    for (int i = 0; i < 20 && !label.IsStable(); ++i) {
      // The order matters. Rasterising has to finish before the main queue is drained, or the
      // queue may not hold the images yet, and the draw comes last so that the label sees the
      // glyphs that have just arrived.
      gl.atlases->glyph_cache()->WaitUntilGlyphsLoaded();
      kvt_vector_text_entities_testing::DrainMainQueue();
      Draw(label);
    }
    REQUIRE(label.IsStable());
  }
};

TEST_CASE("a point label's texts start at their elements' places and draw through text groups") {
  Scene scene;
  // The primary group is a single box 20 wide and 10 high without text. It takes element index 0
  // and pushes the two texts of the secondary group to indices 1 and 2.
  auto label = scene.Label(std::make_shared<kvtcore::vector::testing::BoxRows>(
                               std::vector<std::vector<float>>{{20}}, 10),
                           std::make_shared<Texts>(std::vector<std::string>{"Quay", "7"}, nullptr));
  CHECK(scene.Draw(*label));
  scene.Settle(*label);
  const auto& texts = label->texts().texts();
  // REQUIRE and not CHECK, since the lines below index into the list and must not run when it is
  // shorter.
  REQUIRE(texts.size() == 2);
  // Element 0 is the icon; the texts are elements 1 and 2, outline styles 0 and 2 of one group.
  for (uint64_t index : {1, 2}) {
    CAPTURE(index);
    // Each text takes two style entries, outline and then fill, so element 1 has its outline at 0
    // and element 2 has it at 2, which is 2 * (index - 1).
    CHECK(label->TextGroupForElement(index) == label->texts().text_group());
    CHECK(label->TextOutlineStyleIndexForElement(index, true) == 2 * (index - 1));
  }
  CHECK(label->TextGroupForElement(0) == nullptr);
  // The secondary group lies centred below the 20 x 10 icon (y up around the anchor): the
  // first text starts at the group's left edge, the second after the first and its padding.
  const RenderLabelGroup& group = *label->secondary_group();
  // The icon is centred on the anchor, so with a height of 10 its lower edge lies at y = -5. The
  // group hangs from there, and its inset moves the edge further down, which is a subtraction
  // because y grows upward.
  const float top = -5 - group.top_inset(), left = -group.width() / 2;
  const auto& first = group.rows()[0][0];
  CHECK(texts[0]->baseline_points()[0].x == doctest::Approx(left + first->GetPadding().x));
  CHECK(texts[0]->baseline_points()[0].y == doctest::Approx(top - first->GetContentHeight() / 2));
  // This is a strict inequality because the second text must also clear the padding. Starting
  // exactly where the first text's content ends would fail.
  CHECK(texts[1]->baseline_points()[0].x >
        texts[0]->baseline_points()[0].x + first->GetContentWidth());
  // The texts were made with a null style, so the colour has to come from the styler's default.
  CHECK(texts[0]->fill_color() == kvtcore::vector::LabelStyler::kDefaultTextColor);
  CHECK(label->texts().text_group()->entities_added());
  // No element here is a text box, so the group for texts drawn with the icons is not made at all.
  CHECK(label->texts().icon_text_group() == nullptr);

  label->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
  // Removal takes the entities out of the renderer but leaves the group itself alive, which is why
  // it can still be asked here.
  CHECK_FALSE(label->texts().text_group()->entities_added());
}

TEST_CASE("a map-plane label draws off the screen plane; its texts never read upside down") {
  Scene scene;
  RenderPointLabel::LayoutStyle flat;
  flat.projection = 2;
  // This label is made without Scene::Label because it needs its own layout style. The resources
  // and passes therefore have to be set by hand before the first draw.
  auto label = RenderPointLabel::CreateLabel(
      {{0, 0}}, 1, Group(std::make_shared<Texts>(std::vector<std::string>{"Quay"}, BoxedStyle())),
      nullptr, false, {}, Alignment(1, 1, 1), kvtcore::vector::testing::FixedLayoutStyle(flat),
      false, kvtcore::vector::testing::FlatCamera());
  REQUIRE(label != nullptr);
  label->set_entity_resources(scene.gl.resources);
  label->SetLabelRenderPassID(kPass);
  label->SetTextRenderPassIDs(kPass, kPass);
  scene.Settle(*label);
  // The rest of the test says nothing about a label in the screen plane, so it stops here if the
  // layout style did not take effect.
  REQUIRE(label->in_map_plane());
  REQUIRE(!label->background_entities().empty());
  CHECK_FALSE(label->background_entities()[0]->DrawsInScreenPlane());
  for (const auto& entity : label->texts().text_group()->fill_entities()) {
    CHECK_FALSE(entity->DrawsInScreenPlane());
  }
  // The label is not turned, so the map's bearing alone says how its text reads on screen: past
  // a quarter turn either way it is turned half a turn (its x axis reversed).
  constexpr double kPi = 3.141592653589793;
  struct Case {
    double bearing;
    bool turned;
  };
  // The bearings stay 0.01 off the quarter turns, where the x axis is neither forward nor reversed
  // and rounding would decide. The value 3 * kPi / 2 + 0.01 is the same direction as -kPi / 2 +
  // 0.01 and must give the same answer. The value 2 * kPi + kPi checks that a full extra turn is
  // dropped, leaving kPi, which is turned.
  const Case cases[] = {{0, false},
                        {kPi / 2 - 0.01, false},
                        {kPi / 2 + 0.01, true},
                        {kPi, true},
                        {3 * kPi / 2 + 0.01, false},
                        {2 * kPi + kPi, true},
                        {-kPi / 2 + 0.01, false}};
  for (const Case& c : cases) {
    CAPTURE(c.bearing);
    // Only the bearing differs between the cases. The transform is asked for directly, so no draw
    // is needed after moving the camera.
    scene.camera->SetCameraPosition(kvtcore::vector::CameraPosition(
        kvtcore::model::Point2D(0, 0), 12, 0, c.bearing, 0, 0, 0.5235987901687622, 0, 0));
    const kvtcore::math::Matrix4f m = label->EntityTransform(*scene.camera);
    // The sign of the first matrix entry tells whether the label's x axis is reversed. At bearing
    // kPi the map itself is upside down on screen, so reversing the text on the map makes it read
    // upright. The size check that follows uses the absolute value because the turn must not
    // change the scale.
    CHECK((m(0, 0) < 0) == c.turned);
    // One label pixel is one pixel at the target's distance.
    CHECK(std::abs(m(0, 0)) ==
          doctest::Approx(scene.camera->GetModelSize(1, scene.camera->target_distance()) /
                          scene.camera->eye_offset().z));
  }
}

TEST_CASE("the box behind a point label's text waits for the text's glyphs") {
  Scene scene;
  auto label = scene.Label(
      std::make_shared<Texts>(std::vector<std::string>{"Harbour"}, BoxedStyle()), nullptr);
  // The first draw makes the text and requests its glyphs, but their images arrive through the
  // main queue, which nothing has drained yet. The checks up to Settle describe this state in
  // between.
  CHECK(scene.Draw(*label));
  REQUIRE(label->texts().texts().size() == 1);
  CHECK_FALSE(label->texts().HasLoadedAllGlyphs());
  CHECK(label->backgrounds().empty());
  // The label must report itself unstable while the box is missing. Settle stops as soon as
  // IsStable is true, so it would otherwise return before the box was made.
  CHECK_FALSE(label->IsStable());
  scene.Settle(*label);
  REQUIRE(label->backgrounds().size() == 1);
  CHECK(label->backgrounds_added());
  // The box starts at the text and holds it, padding and all.
  const auto& box = label->backgrounds()[0];
  const kvtcore::math::Vector2f start = label->texts().texts()[0]->baseline_points()[0];
  const auto& text = label->primary_group()->rows()[0][0];
  CHECK(box.min.x == doctest::Approx(start.x));
  CHECK(box.max.x == doctest::Approx(start.x + text->GetPadding().x + text->GetContentWidth()));
  // The baseline lies strictly inside the box: y grows upward, so min is the lower edge and max
  // the upper one.
  CHECK(box.min.y < start.y);
  CHECK(box.max.y > start.y);
  CHECK(box.fill_color == 0xFFFFC107);
}

TEST_CASE("a point label lays itself out again when a text changes, not while glyphs load") {
  Scene scene;
  auto label =
      scene.Label(std::make_shared<Texts>(std::vector<std::string>{"Harbour"}, nullptr), nullptr);
  CHECK(scene.Draw(*label));
  REQUIRE(label->texts().texts().size() == 1);
  // The address serves as the text's identity. A layout makes new text objects, so the same
  // pointer after a draw shows that no layout took place.
  const kvtcore::vector::text::BaseText* first = label->texts().texts()[0].get();
  // Glyphs still on their way are no change: the label keeps its texts frame after frame.
  CHECK_FALSE(label->texts().HasLoadedAllGlyphs());
  CHECK_FALSE(label->NeedsUpdateForBaseTexts());
  scene.Draw(*label);
  CHECK(label->texts().texts()[0].get() == first);
  scene.Settle(*label);
  CHECK(label->texts().texts()[0].get() == first);

  // A colour given to the text afterwards makes the next draw lay the label out again, once.
  label->texts().texts()[0]->set_fill_color(0xFF102030);
  // The changed colour only marks the label. The texts are replaced by the next draw, and the
  // check after that draw shows that it also clears the mark, so a single change does not cause a
  // layout on each frame.
  CHECK(label->NeedsUpdateForBaseTexts());
  CHECK(scene.Draw(*label));
  CHECK_FALSE(label->NeedsUpdateForBaseTexts());
  REQUIRE(label->texts().texts().size() == 1);
  const kvtcore::vector::text::BaseText* second = label->texts().texts()[0].get();
  CHECK(second != first);
  scene.Settle(*label);
  // Loading the glyphs of the replacement text must not count as another change, so the object
  // made by that one layout is still in place once the label has settled.
  CHECK(label->texts().texts()[0].get() == second);
}

// One 60 x 20 text box whose text starts 6 points in and 4 points up from its bottom.
class TextBoxRow final : public RenderLabelGroup::ElementSource {
 public:
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    auto text = std::make_shared<RenderLabelElementText>(
        1, "Exit 4", 12, 1, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold);
    // The icon has no image. The test reads only where the text is placed, and that follows from
    // the sizes and offsets given to the text box.
    auto icon = std::make_shared<kvtcore::vector::RenderLabelElementIcon>(1, nullptr, 0);
    return {{std::make_shared<kvtcore::vector::RenderLabelElementTextBox>(
        1, std::move(icon), std::move(text), std::vector<kvtcore::vector::NinePatchInfo>{}, 60, 20,
        6, 4, 0)}};
  }
};

TEST_CASE("a text box's text is drawn with the icons, where the box places it") {
  Scene scene;
  auto label = scene.Label(std::make_shared<TextBoxRow>(), nullptr);
  CHECK(scene.Draw(*label));
  REQUIRE(label->texts().icon_texts().size() == 1);
  CHECK(label->texts().texts().empty());
  // The text box is one element, so its index 0 leads to the text inside it and to the group that
  // draws with the icons.
  CHECK(label->TextGroupForElement(0) == label->texts().icon_text_group());
  // The box is centred on the anchor: its left edge 30 to the left, its top 10 up (y up).
  const kvtcore::math::Vector2f start = label->texts().icon_texts()[0]->baseline_points()[0];
  // The box is 60 wide, so its left edge is at -30, and the text starts 6 further in, at -24.
  CHECK(start.x == doctest::Approx(-30 + 6));
  // The top of the box is at 10 and its height is 20, so the bottom is at -10. The baseline lies 4
  // above that, at -6.
  CHECK(start.y == doctest::Approx(10 + 4 - 20));
  label->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
}

// A 16 x 16 text box drawn from `image` with "Exit 4" inside it, above a boxed text.
class TextBoxAboveBoxedText final : public RenderLabelGroup::ElementSource {
 public:
  explicit TextBoxAboveBoxedText(reffed_ptr<kvtcore::vector::TextureAtlasElement> image)
      : image_(std::move(image)) {}
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    auto text = std::make_shared<RenderLabelElementText>(
        1, "Exit 4", 12, 1, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold);
    auto icon = std::make_shared<kvtcore::vector::RenderLabelElementIcon>(1, image_, 0);
    // Two rows place the boxed text below the text box. One label then has all four kinds of
    // entity that the ordering test compares: background, icon, text outline and text fill.
    return {{std::make_shared<kvtcore::vector::RenderLabelElementTextBox>(
                1, std::move(icon), std::move(text), std::vector<kvtcore::vector::NinePatchInfo>{},
                16, 16, 2, 4, 0)},
            {std::make_shared<kvtcore::vector::testing::BoxedText>()}};
  }

 private:
  reffed_ptr<kvtcore::vector::TextureAtlasElement> image_;
};

TEST_CASE("a point label's boxes draw under its icons, icons under their texts; labels by y") {
  Scene scene;
  // Both labels draw the same atlas element. kAdoptReference hands the reference held by the new
  // object to `image`, so no extra count is left over at the end.
  reffed_ptr<kvtcore::vector::TextureAtlasElement> image(
      new kvtcore::vector::TextureAtlasElement(scene.gl.atlases->icon_cache()->AddIconForKey(
          "box", kvt_atlas_test::SolidImage(16, 16, 229, 57, 0), 1)),
      kAdoptReference);
  // The upper label has the smaller y but the larger x (100 against 60), so an ordering that
  // looked at x by mistake would put the labels the other way round.
  auto upper = scene.Label(std::make_shared<TextBoxAboveBoxedText>(image), nullptr, {100, 80});
  auto lower = scene.Label(std::make_shared<TextBoxAboveBoxedText>(image), nullptr, {60, 200});
  // What each entity draws, in the order a screen-y bin must not keep.
  std::vector<std::pair<reffed_ptr<kvtcore::renderer::BaseEntity>, std::string>> entities;
  // The lower label goes first, and each label's entities are added from its text down to its box.
  // The list therefore starts as the exact reverse of the expected order, and an ordering that
  // changed nothing would fail.
  for (auto* label : {lower.get(), upper.get()}) {
    scene.Settle(*label);
    const std::string name = label == upper.get() ? "upper " : "lower ";
    const auto& group = label->texts().icon_text_group();
    REQUIRE(group != nullptr);
    // Exactly one entity of each kind is required, because the four entries below take element 0
    // of each list and the expected order names four entities per label.
    REQUIRE(label->background_entities().size() == 1);
    REQUIRE(label->icon_entities().size() == 1);
    REQUIRE(group->outline_entities().size() == 1);
    REQUIRE(group->fill_entities().size() == 1);
    entities.emplace_back(group->fill_entities()[0], name + "box text");
    entities.emplace_back(group->outline_entities()[0], name + "box text outline");
    entities.emplace_back(label->icon_entities()[0], name + "icon");
    entities.emplace_back(label->background_entities()[0], name + "box");
    // One screen y for the whole label: the top of its primary group.
    const float top = label->PrimaryGroupBounds().at(0)->BoundingBox().min_point().y;
    // The list grows from one label to the next, so the second round visits the first label's
    // entities again. The name prefix limits the comparison of y to the current label, while the
    // ordering type is checked on every entry.
    for (const auto& [entity, what] : entities) {
      const auto* ordering =
          dynamic_cast<const kvtcore::vector::ScreenYOrdering*>(entity->Ordering());
      REQUIRE(ordering != nullptr);
      if (what.starts_with(name)) CHECK(ordering->y == top);
    }
  }
  // std::sort does not keep equal entries in their old order, so the result is certain only if the
  // comparison tells all eight entities apart, including the four that share one y.
  std::sort(entities.begin(), entities.end(), [](const auto& a, const auto& b) {
    return kvtcore::vector::ScreenYOrdering::Compare(a.first, b.first);
  });
  std::vector<std::string> order;
  for (const auto& entry : entities) order.push_back(entry.second);
  CHECK(order == std::vector<std::string>{"upper box", "upper icon", "upper box text outline",
                                          "upper box text", "lower box", "lower icon",
                                          "lower box text outline", "lower box text"});
  for (auto* label : {upper.get(), lower.get()}) {
    label->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
  }
}

TEST_CASE("on Metal a point label with a text animation draws styled text, one style per text") {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  // The run without an animation is the control. It shows that the style uniforms come from the
  // animation and not from drawing on Metal as such.
  for (const bool animated : {false, true}) {
    CAPTURE(animated);
    Scene scene;
    auto label =
        scene.Label(std::make_shared<kvtcore::vector::testing::BoxRows>(
                        std::vector<std::vector<float>>{{20}}, 10),
                    std::make_shared<Texts>(std::vector<std::string>{"Quay", "7"}, nullptr));
    // Replaces the GL resources that Scene::Label set. It has to happen before the first draw,
    // since the texts are made for whichever back end the label has at that moment.
    label->set_entity_resources(resources);
    if (animated) {
      // The animation is entered under 2, the same index the checks below use for the second text.
      // Index 0 is the icon and 1 the first text.
      label->SetAnimations({{2, kvtcore::vector::RenderLabel::LabelAnimation(
                                    nullptr, KVTx_LQVCTextAnimation::create())}},
                           false);
    }
    // Settle waits on the scene's GL glyph cache, which this label no longer uses. Fetching the
    // glyphs in advance lets a single draw do instead.
    label->PrefetchGlyphs(1);
    scene.Draw(*label);
    const auto uniform = label->texts().text_group()->style_uniform();
    CHECK((uniform != nullptr) == animated);
    // The second text's outline and fill are styles 2 and 3 of the group's uniforms.
    CHECK(label->TextUniformStateForElement(2) == uniform);
    // This holds with and without the animation: the second text comes after the first one's
    // outline and fill, so its outline is at 2 * (2 - 1) = 2.
    CHECK(label->TextOutlineStyleIndexForElement(2, true) == 2);
  }
}

TEST_CASE("prefetched glyphs let texts and their boxes draw at the first draw") {
  Scene scene;
  auto point = scene.Label(
      std::make_shared<Texts>(std::vector<std::string>{"Harbour"}, BoxedStyle()), nullptr);
  point->PrefetchGlyphs(1);
  // There is no Settle here on purpose. The glyph waiting test has no box after its first draw
  // with the same text and style, so the box found here shows the effect of the prefetch.
  CHECK(scene.Draw(*point));
  CHECK(point->texts().HasLoadedAllGlyphs());
  CHECK(point->backgrounds().size() == 1);
  CHECK(point->IsStable());

  kvtcore::vector::RenderLineLabel::Settings settings;
  settings.text_size = 14;
  settings.text_strokes_pass = kPass;
  settings.text_outlines_pass = kPass;
  kvtcore::vector::RenderLineLabel line(settings);
  line.set_line(KVTPolyline2D::initWithVector({{0, 50}, {300, 50}}), 0);
  line.set_text({"Harbour Road", kvtcore::vector::kLabelFontBold, 0, 0xFF1A237E, 0xFFFFFFFF, 3});
  line.set_entity_resources(scene.gl.resources);
  // The line label gets its camera before it is drawn, and the test stops if the update reports
  // failure, since the checks that follow would then say nothing about glyphs.
  REQUIRE(line.UpdateCamera(kvtcore::vector::testing::FlatCamera()));
  // The prefetch comes after the text and the resources are set, as it needs the text to know
  // which glyphs to rasterise and the resources to know where to put them.
  line.PrefetchGlyphs(1);
  CHECK(line.PrepareToDraw(&scene.renderer, *scene.camera, false, 0, &scene.behavior));
  CHECK(line.IsStable());
  line.RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
}

}  // namespace point_label_texts_test
