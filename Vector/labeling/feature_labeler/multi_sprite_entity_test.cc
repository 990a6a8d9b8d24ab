// Icon sprites drawn by a multi-sprite entity group on both back ends: a red and a green icon
// of one atlas page, one of them at half alpha, one turned, and two cut by the frame's left and
// bottom edges; the icon sprites of a point label with a secondary group; whole point labels
// with boxes and with a text below their icons; compared with
// data/golden/labels/ (256 x 256 RGBA, top row first; rewritten only
// when KVT_UPDATE_GOLDENS=1) within 2 per channel.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labeling/feature_labeler/Metal/metal_multi_sprite_entity.h"
#include "Vector/labeling/feature_labeler/gl_multi_sprite_entity.h"
#include "Vector/labeling/feature_labeler/label_scene_test_util.h"
#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_line_label.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/labels/view_label_camera.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace multi_sprite_entity_test {

using kvtcore::vector::MultiSpriteEntityGroup;
using kvtcore::vector::Sprite;
using kvtcore::vector::SpriteOrdering;
using kvtcore::vector::SpriteRef;
using namespace label_scene_testing;

const std::string kGoldenDir = KVT_LABELS_GOLDEN_DIR;
// x and y name the middle of the sprite, not a corner. With 16-pixel icons the first placement
// covers 56 to 72 on both axes and the second covers 68 to 84, so the two share a small square
// that shows which one was drawn last.
struct Placement {
  bool green;
  float x, y;  // screen pixels, y down
  float alpha = 1, rotation = 0, scale = 1;
};

// Drawn in this order (later ones on top).
const Placement kPlacements[] = {
    {false, 64, 64},          {true, 76, 76},
    {false, 160, 64, 0.5f},   {true, 192, 160, 1, 0.7853982f},
    {false, 4, 128, 1, 0, 2}, {true, 128, 252},
};

// Callers pass distinct, rising indices. The index goes into the sprite's SpriteOrdering, and the
// group holds its sprites in a std::set sorted by the sprites' own less-than, where two that
// compare equal would collapse into one.
SpriteRef MakeSprite(reffed_ptr<TextureAtlasElement> element, const Placement& p, int index) {
  // kAdoptReference hands the reference a new object starts with to the pointer; the same form is
  // used for the reference-counted objects created with new throughout these tests.
  reffed_ptr<SpriteOrdering> ordering(new SpriteOrdering({}, 0, 0, index, nullptr, nullptr),
                                      kAdoptReference);
  SpriteRef sprite(new Sprite(std::move(element), {}, {p.x, p.y}, ordering, {255, 255, 255, 255}),
                   kAdoptReference);
  // These three are plain fields and not constructor arguments, so they are set before the sprite
  // reaches an entity; a Placement that leaves them out gives 1, 0 and 1.
  sprite->alpha = p.alpha;
  sprite->rotation = p.rotation;
  sprite->scale = p.scale;
  return sprite;
}

// The sprites a scene draws, made from the red and the green icon.
using SceneSprites = std::function<std::vector<SpriteRef>(const reffed_ptr<TextureAtlasElement>&,
                                                          const reffed_ptr<TextureAtlasElement>&)>;

// Turns the table into sprites in table order. The index counts from 0 on each call, so sprites
// from two calls would carry the same indices and should not share one group.
std::vector<SpriteRef> PlacedSprites(const reffed_ptr<TextureAtlasElement>& red,
                                     const reffed_ptr<TextureAtlasElement>& green) {
  std::vector<SpriteRef> sprites;
  int index = 0;
  for (const Placement& p : kPlacements)
    sprites.push_back(MakeSprite(p.green ? green : red, p, index++));
  return sprites;
}

// Adds the sprites, draws a frame and checks the group's one entity took them all.
void DrawSprites(kvtcore::renderer::EntityRenderer& renderer, MultiSpriteEntityGroup& group,
                 const std::vector<SpriteRef>& sprites, const kvtcore::vector::Camera* camera) {
  TagBehavior behavior;
  // The group is put into the renderer while still empty, so the entity made for the first sprite
  // has to reach the renderer through the group's own bookkeeping.
  group.AddToRenderer(&renderer, &behavior);
  for (const SpriteRef& sprite : sprites) group.AddSprite(sprite, &behavior);
  // This is read before any UpdateSprites call: outside screen-order mode, adding a sprite is
  // enough to make its entity. One entity also proves that both icons landed on the same atlas
  // texture, since the group keeps one per texture. The test stops here if not, as the later
  // checks assume a single draw.
  REQUIRE(group.entities().size() == 1);
  // The first update must ask for a redraw because the quads have not been written yet. The second
  // sees the same camera, sprites and snapping mode and must report nothing, which keeps an idle
  // map from redrawing itself.
  CHECK(group.UpdateSprites(camera, false, &behavior));
  CHECK_FALSE(group.UpdateSprites(camera, false, &behavior));
}

// The sprites, drawn by the label renderer's icon batch.
SceneDraw Batched(SceneSprites make_sprites) {
  // make_sprites is captured by value so the returned scene can be run after Batched has returned.
  // It is called with the icons of whichever back end is drawing, so one SceneSprites function
  // serves both.
  return [make_sprites](kvtcore::renderer::EntityRenderer& renderer,
                        const std::shared_ptr<KVTEntityResources>& resources,
                        const kvtcore::vector::Camera& camera,
                        const reffed_ptr<TextureAtlasElement>& red,
                        const reffed_ptr<TextureAtlasElement>& green) -> std::function<void()> {
    // The screen-order argument is left at its default of false, so sprites are grouped by texture
    // alone and the bearing plays no part.
    reffed_ptr<MultiSpriteEntityGroup> group(
        new MultiSpriteEntityGroup(resources, kIconsPass, "GLBaseLabelIconBatch"), kAdoptReference);
    DrawSprites(renderer, *group, make_sprites(red, green), &camera);
    // The caller runs this undo step after the frame. The captured pointer keeps the group alive
    // until then; the renderer is captured by reference and must therefore outlive the callback.
    return [group, &renderer] { group->RemoveFromRenderer(&renderer, nullptr); };
  };
}

// A colour expected at one pixel, within 2 a channel.
struct PixelCase {
  const char* what;
  int x, y;
  std::vector<int> rgb;
};

// Compares red, green and blue and leaves alpha out. The case's text is captured so that a failing
// channel names the place it belongs to; the loop goes on after a failed CHECK, so one run lists
// all the wrong pixels.
void CheckPixels(const ScenePixels& pixels, const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    const std::vector<int> at = pixels.At(c.x, c.y);
    for (int i = 0; i < 3; ++i) CHECK(std::abs(at[i] - c.rgb[i]) <= 2);
  }
}

// The two frames are kept apart because the back ends are compared with separate golden files and
// not with each other.
struct SceneFrames {
  ScenePixels gl, metal;
};

// The scene drawn on both back ends, each frame matched with its golden file
// ("<name>_gl.png", "<name>_metal.png").
SceneFrames DrawGoldenScene(const SceneDraw& draw, const std::string& name) {
  // A braced initialiser runs left to right, so the GL frame is drawn before the Metal one. Both
  // exist before either file is matched.
  SceneFrames frames{DrawGL(draw), DrawMetal(draw)};
  // For the name "multi_sprite" the files are multi_sprite_gl.png and multi_sprite_metal.png, so a
  // scene's name must be unique among the goldens of this directory.
  kvtcore::renderer::testing::MatchGoldenFile(frames.gl, kGoldenDir + "/" + name + "_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(frames.metal, kGoldenDir + "/" + name + "_metal.png");
  return frames;
}

// The expected colours follow from red (229, 57, 0), green (67, 160, 0) and the background (51,
// 102, 153). At half alpha red gives (229 + 51) / 2 = 140, (57 + 102) / 2 = 79.5 and 153 / 2 =
// 76.5, listed as 140, 79, 77. Pixel (70, 70) lies in the square that the first two icons share,
// so it turns red if the drawing order is lost.
TEST_CASE("icon sprites of one atlas page draw their golden frames on GL and Metal") {
  const SceneFrames frames = DrawGoldenScene(Batched(PlacedSprites), "multi_sprite");
  const std::vector<PixelCase> cases = {
      {"the red icon", 60, 60, {229, 57, 0}},
      {"the green icon drawn after it covers it", 70, 70, {67, 160, 0}},
      {"half alpha over the background", 160, 64, {140, 79, 77}},
      {"a turned icon's corner leaves the background", 182, 150, {51, 102, 153}},
      {"a doubled icon cut by the left edge", 2, 128, {229, 57, 0}},
      {"an icon cut by the bottom edge", 128, 254, {67, 160, 0}},
  };
  CheckPixels(frames.gl, cases);
  CheckPixels(frames.metal, cases);
}

// A 16-pixel icon whose composite image is one of the scene's atlas elements.
class AtlasIcon final : public kvtcore::vector::RenderLabelElement {
 public:
  explicit AtlasIcon(reffed_ptr<TextureAtlasElement> image) : image_(std::move(image)) {}
  Type type() const override { return kIcon; }
  // Layout uses this fixed size whatever the image is, even when there is none. That lets a test
  // build a label from empty images merely to ask where its groups lie.
  float GetContentWidth() const override { return 16; }
  float GetContentHeight() const override { return 16; }
  // Returning an image makes the label draw the icon as one composite sprite. LayeredIconRow below
  // builds icons without one, and those take the layer-by-layer path instead.
  reffed_ptr<TextureAtlasElement> composite_element() const override { return image_; }
  std::string StringValue() const override { return "icon"; }

 private:
  reffed_ptr<TextureAtlasElement> image_;
};

// Supplies one row with an icon per image, in the order given from left to right.
class IconRow final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  explicit IconRow(std::vector<reffed_ptr<TextureAtlasElement>> images)
      : images_(std::move(images)) {}
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    kvtcore::vector::RenderLabelGroup::Row row;
    // New elements are made on each call and share the images through counted references, so
    // configuring the group again does not disturb elements handed out before.
    for (const auto& image : images_) row.push_back(std::make_shared<AtlasIcon>(image));
    return {row};
  }

 private:
  std::vector<reffed_ptr<TextureAtlasElement>> images_;
};

// A point label anchored at pixel (128, 128): red and green icons in its primary group, a red
// icon in its secondary group 4 pixels below.
std::shared_ptr<kvtcore::vector::RenderPointLabel> MakePointLabel(
    const reffed_ptr<TextureAtlasElement>& red, const reffed_ptr<TextureAtlasElement>& green,
    std::shared_ptr<kvtcore::vector::RenderLabelGroup::ElementSource> secondary = nullptr,
    kvtcore::model::Point2D anchor = {128, 128}) {
  using kvtcore::vector::RenderLabelGroup;
  // Both groups get the same settings, so what differs between them on screen comes from their
  // element source and their place in the label. The unique_ptr passes ownership of the group to
  // the label.
  auto group = [](std::shared_ptr<RenderLabelGroup::ElementSource> source) {
    return std::make_unique<RenderLabelGroup>(std::move(source), std::vector<int32_t>{}, 10,
                                              RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  };
  // A null source stands for the default red icon, so labels made here have two groups in any
  // case; a label with a single group is built in LayeredIconLabel.
  if (secondary == nullptr) secondary = std::make_shared<IconRow>(std::vector{red});
  kvtcore::vector::RenderPointLabel::LayoutStyle style;
  // 32 eighths are 4 pixels. For the anchor (128, 128) the primary row of two icons covers x 112
  // to 144 and y 120 to 136; the gap puts the secondary icon at y 140 to 156, centred on 148.
  style.inter_group_padding = 32;  // eighths
  std::shared_ptr<kvtcore::vector::RenderPointLabel> label =
      kvtcore::vector::RenderPointLabel::CreateLabel(
          {anchor}, 1, group(std::make_shared<IconRow>(std::vector{red, green})),
          group(std::move(secondary)), false, {kvtcore::model::Alignment(1, 1, 3)},
          kvtcore::model::Alignment(), kvtcore::vector::testing::FixedLayoutStyle(style), false,
          kvtcore::vector::testing::FlatCamera());
  // CreateLabel can yield no label, and the callers dereference the result at once, so the test
  // ends here in that case.
  REQUIRE(label != nullptr);
  return label;
}

// Takes the sprites out of a label that is dropped on return. The vector holds counted references,
// so the sprites live on without the label and can be given to a batch.
std::vector<SpriteRef> PointLabelSprites(const reffed_ptr<TextureAtlasElement>& red,
                                         const reffed_ptr<TextureAtlasElement>& green) {
  const auto label = MakePointLabel(red, green);
  // The label is updated before its sprites are read, because here no PrepareToDraw call comes
  // first to bring them up to date.
  label->Update(1);
  return label->composite_icon_sprites();
}

// Puts the labels into the renderer drawing with entities of their own, as they do when no
// batch takes their icons (on Metal their icons pass has none), boxes and icons on one pass.
std::function<void()>
DrawOwnEntities(kvtcore::renderer::EntityRenderer& renderer,
                const std::shared_ptr<KVTEntityResources>& resources,
                const kvtcore::vector::Camera& camera,
                const std::vector<std::shared_ptr<kvtcore::vector::RenderPointLabel>>& labels) {
  // Shared so that the undo step can hold on to it: the labels must be taken out with the same
  // behavior they were added with, and that happens after this function has returned.
  auto behavior = std::make_shared<TagBehavior>();
  for (const auto& label : labels) {
    // The resources and the pass IDs are set before PrepareToDraw, which makes the entities from
    // them. Text passes are not set here; the scenes that draw glyph text set them and then poll.
    label->set_entity_resources(resources);
    label->SetIconsRenderPassID(kIconsPass);
    label->SetLabelRenderPassID(kIconsPass);
    CHECK_FALSE(label->IsStable());
    // The first call must report a change because it creates and adds the entities. The repeat
    // below, with false as its third argument, must report none, or a still label would keep the
    // frame loop busy.
    CHECK(label->PrepareToDraw(&renderer, camera, true, 0, behavior.get()));
    // Without a batch each composite sprite has an entity of its own, in contrast to the single
    // entity DrawSprites requires for the same icons.
    CHECK(label->icon_entities().size() == label->composite_icon_sprites().size());
    CHECK(label->icon_entities_added());
    CHECK(label->background_entities().size() == label->backgrounds().size());
    // One PrepareToDraw is enough to settle these labels; the text scenes need DrawUntilStable for
    // the same state.
    CHECK(label->IsStable());
    CHECK_FALSE(label->PrepareToDraw(&renderer, camera, false, 0, behavior.get()));
  }
  // The labels are captured by value, which keeps them and their entities alive while the frame is
  // drawn. The checks make sure removal also resets the label's own flags, so that it would add
  // its entities again later and not believe them still present.
  return [labels, behavior, &renderer] {
    for (const auto& label : labels) {
      label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
      CHECK_FALSE(label->icon_entities_added());
      CHECK_FALSE(label->backgrounds_added());
    }
  };
}

std::function<void()> PointLabelEntities(kvtcore::renderer::EntityRenderer& renderer,
                                         const std::shared_ptr<KVTEntityResources>& resources,
                                         const kvtcore::vector::Camera& camera,
                                         const reffed_ptr<TextureAtlasElement>& red,
                                         const reffed_ptr<TextureAtlasElement>& green) {
  return DrawOwnEntities(renderer, resources, camera, {MakePointLabel(red, green)});
}

// The same label is drawn along both routes on both back ends. The two Metal frames are matched
// with one file, so batch and single entities must agree there; GL has a file for each route.
TEST_CASE("a point label's icons draw their golden frames on GL and Metal, batched or not") {
  struct Frame {
    const char* what;
    ScenePixels pixels;
    const char* golden;
  };
  const Frame frames[] = {
      {"GL batch", DrawGL(Batched(PointLabelSprites)), "point_label_icons_gl.png"},
      // The GL batch grows each quad by the atlas padding around the region's whole size, the
      // label's own GL quad around the icon's size: their edges differ by a pixel.
      {"GL entities", DrawGL(PointLabelEntities), "point_label_icon_entities_gl.png"},
      {"Metal batch", DrawMetal(Batched(PointLabelSprites)), "point_label_icons_metal.png"},
      {"Metal entities", DrawMetal(PointLabelEntities), "point_label_icons_metal.png"},
  };
  // The points follow from the layout: the primary row spans x 112 to 144, so 120 and 136 are the
  // icons' centres and 106 is outside. The secondary icon spans x 120 to 136 and y 140 to 156, so
  // (114, 148) and (128, 160) must show the background.
  const std::vector<PixelCase> cases = {
      {"the primary group's first icon, left of the anchor", 120, 128, {229, 57, 0}},
      {"its second icon, right of the anchor", 136, 128, {67, 160, 0}},
      {"left of the primary group", 106, 128, {51, 102, 153}},
      {"the secondary group's icon, centred 20 below", 128, 148, {229, 57, 0}},
      {"beside the secondary group", 114, 148, {51, 102, 153}},
      {"below the secondary group", 128, 160, {51, 102, 153}},
  };
  // The probes keep several pixels away from the icons' edges, so the one-pixel difference between
  // the two GL routes does not matter to them, and one list serves all four frames.
  for (const Frame& frame : frames) {
    const std::string drawn_by = frame.what;
    CAPTURE(drawn_by);
    kvtcore::renderer::testing::MatchGoldenFile(frame.pixels, kGoldenDir + "/" + frame.golden);
    CheckPixels(frame.pixels, cases);
  }
}

// Two labels with icons above a boxed text: one at (128, 96), one at (236, 200) whose box the
// frame's right edge cuts.
std::function<void()> WholePointLabels(kvtcore::renderer::EntityRenderer& renderer,
                                       const std::shared_ptr<KVTEntityResources>& resources,
                                       const kvtcore::vector::Camera& camera,
                                       const reffed_ptr<TextureAtlasElement>& red,
                                       const reffed_ptr<TextureAtlasElement>& green) {
  // Each label gets a BoxedTextRows of its own, and both go through one call so that they share a
  // behavior and a single undo step.
  return DrawOwnEntities(
      renderer, resources, camera,
      {MakePointLabel(red, green, std::make_shared<kvtcore::vector::testing::BoxedTextRows>(),
                      {128, 96}),
       MakePointLabel(red, green, std::make_shared<kvtcore::vector::testing::BoxedTextRows>(),
                      {236, 200})});
}

TEST_CASE("whole point labels, icons above a boxed text, draw their golden frames") {
  const SceneFrames frames = DrawGoldenScene(WholePointLabels, "point_label");
  const std::vector<PixelCase> cases = {};
  CheckPixels(frames.gl, cases);
  CheckPixels(frames.metal, cases);
}

// The label at (128, 96) whose secondary group is the text "Cafe", drawn once its glyphs have
// arrived (their images come back on the main queue).
std::function<void()> PointLabelWithText(kvtcore::renderer::EntityRenderer& renderer,
                                         const std::shared_ptr<KVTEntityResources>& resources,
                                         const kvtcore::vector::Camera& camera,
                                         const reffed_ptr<TextureAtlasElement>& red,
                                         const reffed_ptr<TextureAtlasElement>& green) {
  // The text row takes the place of the default red icon in the secondary group, so the icons stay
  // centred on y 96 and the text starts below them.
  auto label = MakePointLabel(red, green, std::make_shared<TextRow>("Cafe"), {128, 96});
  auto behavior = std::make_shared<TagBehavior>();
  label->set_entity_resources(resources);
  label->SetIconsRenderPassID(kIconsPass);
  label->SetTextRenderPassIDs(kTextStrokesPass, kTextOutlinesPass);
  // This first call asks for the text but cannot be relied on to have all of it. DrawUntilStable
  // then repeats the work until the label is stable; a frame taken earlier could lack glyphs and
  // would not match the golden file.
  CHECK(label->PrepareToDraw(&renderer, camera, true, 0, behavior.get()));
  DrawUntilStable(*label, renderer, resources, camera, *behavior);
  return [label, behavior, &renderer] {
    label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
    // The text's entities belong to the text group and not to the icons, so their removal is
    // checked on that group.
    CHECK_FALSE(label->texts().text_group()->entities_added());
  };
}

TEST_CASE("a point label's text draws below its icons, where its group lies, on GL and Metal") {
  const SceneFrames frames = DrawGoldenScene(PointLabelWithText, "point_label_text");
  // The text's group, below the 16-pixel icons with 4 pixels between: its rectangle on screen,
  // grown by the outline.
  const auto label = MakePointLabel({}, {}, std::make_shared<TextRow>("Cafe"), {128, 96});
  // The bounds come from the layout alone. This second label is never drawn and has empty images,
  // yet its groups lie where those of the drawn one do, because AtlasIcon reports a fixed size.
  const kvtcore::model::Rectangle2f text = label->SecondaryGroupBounds()->BoundingBox();
  // Counted down from the anchor's row: 8 for the lower half of the icons, 4 for the gap between
  // the groups and 1 more, which makes 109.
  CHECK(text.min_point().y == doctest::Approx(96 + 8 + 4 + 1));
  // The two edges of a centred rectangle add up to twice its centre, here 256. The tolerance of
  // about 2.6 on that sum lets the centre be off by a little over a pixel.
  CHECK(text.min_point().x + text.max_point().x == doctest::Approx(2 * 128).epsilon(0.01));
  for (const ScenePixels* pixels : {&frames.gl, &frames.metal}) {
    int inside = 0, outside = 0;
    // Starts at row 104, where the icons end, so that their pixels are not counted as text.
    for (int y = 96 + 8; y < kSceneSize; ++y) {
      for (int x = 0; x < kSceneSize; ++x) {
        // The match is exact, alpha included. Even a faint blend of an outline counts as drawn,
        // which is what makes the check for stray pixels strict.
        const bool background = pixels->At(x, y) == std::vector<int>{51, 102, 153, 255};
        // The text may spill 3 pixels over its rectangle on each side before it counts as
        // misplaced.
        const bool in_text = x >= text.min_point().x - 3 && x <= text.max_point().x + 3 &&
                             y >= text.min_point().y - 3 && y <= text.max_point().y + 3;
        if (!background) ++(in_text ? inside : outside);
      }
    }
    // The two checks need each other: an empty frame would pass the second, and text in the wrong
    // place could pass the first.
    CHECK(inside > 50);
    CHECK(outside == 0);
    // The icons still draw above the text.
    const std::vector<int> icon = pixels->At(120, 96);
    // Red alone is enough to tell the icon apart, as the background has 51 there and the green
    // icon 67.
    CHECK(std::abs(icon[0] - 229) <= 2);
  }
}

// A point label lying on the map at the scene's centre, turned 30 degrees: its two icons above
// the text "Cafe". The camera tilts and turns the map, and the label with it.
std::function<void()> MapPlanePointLabel(kvtcore::renderer::EntityRenderer& renderer,
                                         const std::shared_ptr<KVTEntityResources>& resources,
                                         const kvtcore::vector::Camera& camera,
                                         const reffed_ptr<TextureAtlasElement>& red,
                                         const reffed_ptr<TextureAtlasElement>& green) {
  using kvtcore::vector::RenderLabelGroup;
  auto group = [](std::shared_ptr<RenderLabelGroup::ElementSource> source) {
    return std::make_unique<RenderLabelGroup>(std::move(source), std::vector<int32_t>{}, 10,
                                              RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  };
  kvtcore::vector::RenderPointLabel::LayoutStyle style;
  style.inter_group_padding = 32;  // eighths
  // The label is laid out with a view of the scene's own camera, not the flat test camera used
  // elsewhere, because its place on screen depends on the tilt and bearing of the frame being
  // drawn.
  const kvtcore::vector::ViewLabelCamera view(camera);
  std::shared_ptr<kvtcore::vector::RenderPointLabel> label =
      kvtcore::vector::RenderPointLabel::CreateLabel(
          {{0, 0}, 30}, 1, group(std::make_shared<IconRow>(std::vector{red, green})),
          group(std::make_shared<TextRow>("Cafe")), false, {kvtcore::model::Alignment(1, 1, 3)},
          kvtcore::model::Alignment(), kvtcore::vector::testing::FixedLayoutStyle(style), false,
          view);
  REQUIRE(label != nullptr);
  // A label that stands upright on the screen would ignore the tilt and draw a plausible but
  // different picture, so the test stops before drawing one.
  REQUIRE(label->in_map_plane());
  auto behavior = std::make_shared<TagBehavior>();
  label->set_entity_resources(resources);
  label->SetIconsRenderPassID(kIconsPass);
  // Icons and boxes share a pass while the text has two of its own for strokes and outlines; all
  // are set before the first PrepareToDraw.
  label->SetLabelRenderPassID(kIconsPass);
  label->SetTextRenderPassIDs(kTextStrokesPass, kTextOutlinesPass);
  CHECK(label->PrepareToDraw(&renderer, camera, true, 0, behavior.get()));
  DrawUntilStable(*label, renderer, resources, camera, *behavior);
  return [label, behavior, &renderer] {
    label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
  };
}

TEST_CASE("a point label on the map turns and tilts with it on GL and Metal") {
  // Both are non-zero so that a label which followed just one of the two movements would miss the
  // golden file.
  constexpr double kTilt = 0.7, kBearing = 0.4;
  // DrawGoldenScene takes no tilt or bearing, so the frames are drawn and matched by hand here,
  // with the same "_gl" and "_metal" file names.
  const SceneFrames frames{DrawGL(MapPlanePointLabel, kTilt, kBearing),
                           DrawMetal(MapPlanePointLabel, kTilt, kBearing)};
  kvtcore::renderer::testing::MatchGoldenFile(frames.gl, kGoldenDir + "/map_plane_label_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(frames.metal,
                                              kGoldenDir + "/map_plane_label_metal.png");
}

// Two road names: "Harbour Road" along a gentle bend whose vertices run left to right, and
// "Quay Street" along a straight line given right to left, which flips it to read left to right.
std::function<void()> LineLabelTexts(kvtcore::renderer::EntityRenderer& renderer,
                                     const std::shared_ptr<KVTEntityResources>& resources,
                                     const kvtcore::vector::Camera& camera,
                                     const reffed_ptr<TextureAtlasElement>&,
                                     const reffed_ptr<TextureAtlasElement>&) {
  using kvtcore::model::Point2D;
  using kvtcore::vector::RenderLineLabel;
  struct Road {
    const char* name;
    std::vector<Point2D> line;
  };
  // The vertices are screen pixels under the flat camera. The second road starts at x 236 and ends
  // at x 20, so text laid in the line's own direction would be upside down.
  const Road roads[] = {
      {"Harbour Road", {Point2D(20, 110), Point2D(128, 80), Point2D(236, 100)}},
      {"Quay Street", {Point2D(236, 190), Point2D(20, 190)}},
  };
  auto behavior = std::make_shared<TagBehavior>();
  std::vector<std::shared_ptr<RenderLineLabel>> labels;
  for (const Road& road : roads) {
    // Line labels receive their text passes through the settings at construction, not through
    // setters as point labels do.
    RenderLineLabel::Settings settings;
    settings.text_size = 18;
    settings.text_strokes_pass = kTextStrokesPass;
    settings.text_outlines_pass = kTextOutlinesPass;
    auto label = std::make_shared<RenderLineLabel>(settings);
    label->set_line(KVTPolyline2D::initWithVector(road.line), 0);
    label->set_text({road.name, kvtcore::vector::kLabelFontBold, 0, 0xFF1A237E, 0xFFFFFFFF, 3});
    label->set_entity_resources(resources);
    // The line, the text and the resources are in place before the camera update, which has to
    // succeed before the label can be drawn. The test stops if the label finds no place for its
    // text on the road.
    REQUIRE(label->UpdateCamera(kvtcore::vector::testing::FlatCamera()));
    CHECK(label->PrepareToDraw(&renderer, camera, true, 0, behavior.get()));
    // Each label settles before the next one is made. The earlier ones stay in the renderer, so
    // the frame shows both names.
    DrawUntilStable(*label, renderer, resources, camera, *behavior);
    labels.push_back(std::move(label));
  }
  // The order of the labels is that of the roads. The flag tells whether the text runs against the
  // vertices: the first road already goes from x 20 to 236, the second does not.
  CHECK_FALSE(labels[0]->flipped());
  CHECK(labels[1]->flipped());
  // The renderer has to outlive this callback, and the captured labels keep their text entities
  // valid until it has run.
  return [labels, behavior, &renderer] {
    for (const auto& label : labels) {
      label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
      CHECK_FALSE(label->text_group()->entities_added());
    }
  };
}

TEST_CASE("line labels' texts bend along their roads and never read upside down") {
  const SceneFrames frames = DrawGoldenScene(LineLabelTexts, "line_label_text");
  for (const ScenePixels* pixels : {&frames.gl, &frames.metal}) {
    // Ink lies in bands around the two roads only.
    int near_roads = 0, elsewhere = 0;
    for (int y = 0; y < kSceneSize; ++y) {
      for (int x = 0; x < kSceneSize; ++x) {
        if (pixels->At(x, y) == std::vector<int>{51, 102, 153, 255}) continue;
        // The first road's vertices lie between y 80 and 110, so this band leaves 20 pixels above
        // and 15 below for the letters and their outline. The second road is level at y 190 and
        // gets 20 on both sides.
        const bool upper = y >= 60 && y <= 125;
        const bool lower = y >= 170 && y <= 210;
        ++(upper || lower ? near_roads : elsewhere);
      }
    }
    // More than 200 drawn pixels show that the names are there at all; the next check then rules
    // out letters that left their road.
    CHECK(near_roads > 200);
    CHECK(elsewhere == 0);
  }
}

// One 16 x 16 icon made of layers, without a composite image: `layers` images, red and green
// by turns from the bottom, each green one at half opacity. With `box` the icon is the image of
// a text box around "Exit 4", both layers stretched to a 48 x 24 box.
class LayeredIconRow final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  LayeredIconRow(reffed_ptr<TextureAtlasElement> red, reffed_ptr<TextureAtlasElement> green,
                 size_t layers, bool box = false)
      : red_(std::move(red)), green_(std::move(green)), layers_(layers), box_(box) {}
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    using kvtcore::vector::RenderLabelElementIcon;
    std::vector<RenderLabelElementIcon::AtlasElement> layers;
    std::vector<RenderLabelElementIcon::RGBA> filters;
    // The filter's alpha carries the opacity: layer 0 is red with 255, layer 1 green with 128,
    // layer 2 red with 255 again. Two layers therefore show green at 128 / 255 over solid red.
    for (size_t i = 0; i < layers_; ++i) {
      layers.push_back(i % 2 == 0 ? red_ : green_);
      filters.push_back({255, 255, 255, static_cast<uint8_t>(i % 2 == 0 ? 255 : 128)});
    }
    // Images, highlights and filters are parallel lists with one entry per layer, so all three
    // have to be made with the same length.
    std::vector<RenderLabelElementIcon::RGBA> highlights(layers_, {0, 0, 0, 255});
    auto icon = std::make_shared<RenderLabelElementIcon>(1, nullptr, std::move(layers),
                                                         std::move(highlights), std::move(filters),
                                                         nullptr, 16, 16, 0);
    // One row with one element, either the bare icon or, further down, the text box that takes the
    // icon over as its image.
    if (!box_) return {{std::move(icon)}};
    auto text = std::make_shared<kvtcore::vector::RenderLabelElementText>(
        1, "Exit 4", 12, 0, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold);
    // Centres the text by sharing the spare width between both sides: a text 30 pixels wide would
    // start at x 9 of the 48.
    const float text_x = (48 - text->GetContentWidth()) / 2;
    // The nine-patch list has one entry per layer and all of them name the same 48 x 24 size, so
    // the layers stay aligned when stretched.
    return {{std::make_shared<kvtcore::vector::RenderLabelElementTextBox>(
        1, std::move(icon), std::move(text),
        std::vector<kvtcore::vector::NinePatchInfo>(layers_,
                                                    kvtcore::vector::NinePatchInfo(48, 24)),
        48, 24, text_x, 12, 0)}};
  }

 private:
  reffed_ptr<TextureAtlasElement> red_, green_;
  size_t layers_;
  bool box_;
};

// A point label at `at` whose only icon (or text box, with `box`) is drawn layer by layer;
// `inspect` sees it drawn.
SceneDraw LayeredIconLabel(size_t layers,
                           std::function<void(const kvtcore::vector::RenderPointLabel&)> inspect,
                           bool box = false, kvtcore::model::Point2D at = {128, 128}) {
  // Everything is captured by value because the scene runs after this function has returned, and
  // may run on either back end.
  return [layers, inspect, box,
          at](kvtcore::renderer::EntityRenderer& renderer,
              const std::shared_ptr<KVTEntityResources>& resources,
              const kvtcore::vector::Camera& camera, const reffed_ptr<TextureAtlasElement>& red,
              const reffed_ptr<TextureAtlasElement>& green) -> std::function<void()> {
    using kvtcore::vector::RenderLabelGroup;
    // The secondary group is null, so the icon or box is centred on `at`. A box at (128, 128)
    // covers x 104 to 152 and y 116 to 140.
    std::shared_ptr<kvtcore::vector::RenderPointLabel> label =
        kvtcore::vector::RenderPointLabel::CreateLabel(
            {at}, 1,
            std::make_unique<RenderLabelGroup>(
                std::make_shared<LayeredIconRow>(red, green, layers, box), std::vector<int32_t>{},
                10, RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
            nullptr, false, {}, kvtcore::model::Alignment(), {}, false,
            kvtcore::vector::testing::FlatCamera());
    REQUIRE(label != nullptr);
    auto behavior = std::make_shared<TagBehavior>();
    label->set_entity_resources(resources);
    label->SetIconsRenderPassID(kIconsPass);
    label->SetTextRenderPassIDs(kTextStrokesPass, kTextOutlinesPass);
    CHECK(label->PrepareToDraw(&renderer, camera, true, 0, behavior.get()));
    DrawUntilStable(*label, renderer, resources, camera, *behavior);
    // These conditions show that the label took the layered path: it has no composite sprite, yet
    // one layered icon is recorded. They hold on GL as well, where the difference is left to
    // `inspect`.
    CHECK(label->HasIconWithSeparateLayers());
    CHECK(label->composite_icon_sprites().empty());
    REQUIRE(label->layered_icon_entities().icons().size() == 1);
    // Called after the label has settled and before its entities are removed, so `inspect` sees
    // the state the frame is drawn from. It gets a reference and should not keep it past the call.
    inspect(*label);
    return [label, behavior, &renderer] {
      label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
      CHECK_FALSE(label->layered_icon_entities().added());
    };
  };
}

// Two scenes in one frame.
SceneDraw Together(SceneDraw first, SceneDraw second) {
  // The scenes are added in argument order, and the combined undo step runs both of theirs in that
  // same order. Both undo steps are kept, or the first scene's entities would stay in the
  // renderer.
  return [first, second](kvtcore::renderer::EntityRenderer& renderer,
                         const std::shared_ptr<KVTEntityResources>& resources,
                         const kvtcore::vector::Camera& camera,
                         const reffed_ptr<TextureAtlasElement>& red,
                         const reffed_ptr<TextureAtlasElement>& green) -> std::function<void()> {
    const std::function<void()> take_first = first(renderer, resources, camera, red, green);
    const std::function<void()> take_second = second(renderer, resources, camera, red, green);
    return [take_first, take_second] {
      take_first();
      take_second();
    };
  };
}

TEST_CASE("a point label's icon or text box made of layers draws in one entity on Metal only") {
  struct Pixel {
    const char* what;
    int x, y;
    std::vector<int> expected;
  };
  struct Case {
    const char* what;
    bool box;
    std::vector<Pixel> pixels;
    const char* golden;
  };
  // The blend is green at 128 / 255, about 0.502, over red: 67 x 0.502 + 229 x 0.498 is about 148,
  // and 160 x 0.502 + 57 x 0.498 is a little over 108. Blue is 0 in both icons.
  const std::vector<int> blend = {148, 108, 0}, background = {51, 102, 153};
  // The 48 x 24 box around (128, 128) covers x 104 to 152 and y 116 to 140, so (148, 138) and
  // (106, 120) are just inside, (154, 128) and (128, 142) just outside. The copy at (244, 40)
  // would reach x 268 and is cut at 256, leaving (254, 50) near its visible lower corner.
  const Case cases[] = {
      {"an icon",
       false,
       {{"half the green top layer over the red one", 128, 128, blend},
        {"beside the icon", 138, 128, background}},
       nullptr},
      {"a text box",
       true,
       {{"the box stretched past the 16-pixel images", 148, 138, blend},
        {"its left edge", 106, 120, blend},
        {"beside the box", 154, 128, background},
        {"below the box", 128, 142, background},
        {"a copy at (244, 40) cut by the frame's right edge", 254, 50, blend}},
       "point_label_text_box_metal.png"},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    // Element 0 is the label's one icon or box. Its uniform state exists only where a layered
    // entity was made, so a null result here would mean that Metal had skipped the element.
    const auto has_two_layers = [](const kvtcore::vector::RenderPointLabel& label) {
      const auto uniforms = label.LayeredSpriteUniformStateForElement(0);
      REQUIRE(uniforms != nullptr);
      CHECK(uniforms->layer_count() == 2);
    };
    const SceneDraw centred = LayeredIconLabel(2, has_two_layers, c.box);
    // The second copy is added for the box alone, so the plain icon's frame holds a single label.
    const ScenePixels metal = DrawMetal(
        c.box ? Together(centred, LayeredIconLabel(2, has_two_layers, true, {244, 40})) : centred);
    // The plain icon has no golden file and rests on its pixel probes.
    if (c.golden != nullptr) {
      kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/" + c.golden);
    }
    if (c.box) {
      // The box's text draws over it.
      int ink = 0;
      for (int y = 118; y < 138; ++y) {
        // Scans the inside of the box, a little in from its edges. The blended box has no blue, so
        // a blue value above 40 can only come from the text or its outline.
        for (int x = 106; x < 150; ++x) ink += std::abs(metal.At(x, y)[2] - blend[2]) > 40;
      }
      CHECK(ink > 30);
    }
    for (const Pixel& p : c.pixels) {
      const std::string at_pixel = p.what;
      CAPTURE(at_pixel);
      const std::vector<int> at = metal.At(p.x, p.y);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(at[i] - p.expected[i]) <= 3);
    }
    // GL has no layered pipeline: the layers are left out.
    const ScenePixels gl = DrawGL(LayeredIconLabel(
        2,
        [](const auto& label) { CHECK(label.LayeredSpriteUniformStateForElement(0) == nullptr); },
        c.box));
    // In the text box case this pixel lies inside the area the box would cover, so finding the
    // exact background there shows that the layers were not drawn.
    CHECK(gl.At(108, 120) == std::vector<int>{51, 102, 153, 255});
  }
}

// The frame itself is discarded; the checks run inside `inspect` while the label is drawn. With 33
// layers the last one, index 32, is the one dropped, and no second entity is made for it.
TEST_CASE("an icon of more layers than one draw takes keeps the first 32 in its one entity") {
  DrawMetal(LayeredIconLabel(33, [](const auto& label) {
    REQUIRE(label.layered_icon_entities().entities().size() == 1);
    const auto uniforms = label.LayeredSpriteUniformStateForElement(0);
    REQUIRE(uniforms != nullptr);
    CHECK(uniforms->layer_count() == 32);
  }));
}

}  // namespace multi_sprite_entity_test

namespace multi_sprite_entity_test {

// 201 sprites grow an entity to 200 sprites of room; removing down to 149 must keep every
// remaining sprite's six vertices in the buffer (halving to 100 would write past its end on GL
// and drop sprites on Metal).
template <typename Entity>
void ShrinkKeepsEverySprite(Entity& entity, const reffed_ptr<TextureAtlasElement>& element,
                            uint64_t (*written)(const Entity&)) {
  // This vector holds its own references, so the raw pointers passed to RemoveSprite stay valid
  // even after the entity has let go of a sprite.
  std::vector<SpriteRef> sprites;
  for (int i = 0; i < 201; ++i) {
    // Lays the sprites out 16 to a row, 16 pixels apart, by integer division: sprite 17 goes to
    // (16, 16). The indices differ so that the sprites have a definite order.
    sprites.push_back(MakeSprite(element, {false, float(i % 16) * 16, float(i / 16) * 16}, i));
    entity.AddSprite(sprites.back());
  }
  // The room doubles from 100 to 200 and then to 400, as 201 sprites do not fit into 200.
  CHECK(entity.capacity() == 400);
  // Takes off 52 sprites from the end and leaves numbers 0 to 148. That falls below half of 400,
  // so the room halves to 200; 149 is still more than half of 200, so it does not halve again.
  for (int i = 200; i >= 149; --i) CHECK(entity.RemoveSprite(sprites[i].get()));
  CHECK(entity.capacity() == 200);
  // The camera may be null because these sprites are anchored to the screen and need no
  // projection. The update must report a rewrite, since the entity's contents have changed.
  CHECK(entity.UpdateSprites(nullptr, false));
  // Each sprite takes six vertices on both back ends, two triangles on GL and a strip with its
  // joins on Metal, so 149 sprites give 894.
  CHECK(written(entity) == 149 * 6);
  // 50 more go, leaving 99. That is less than half of 200, so the room returns to its lower limit
  // of 100 and the 99 sprites still fit.
  for (int i = 148; i >= 99; --i) entity.RemoveSprite(sprites[i].get());
  CHECK(entity.capacity() == 100);
  CHECK(entity.UpdateSprites(nullptr, false));
  CHECK(written(entity) == 99 * 6);
}

TEST_CASE("an entity shrinks its buffers only below half use and keeps every sprite's quad") {
  // doctest runs the test case once per subcase, so each back end starts from a new entity and a
  // new atlas.
  SUBCASE("GL") {
    kvt_vector_gl_scene_testing::GLOverlayScene scene;
    auto icon = scene.atlases->icon_cache()->AddIconForKey(
        "shrink", kvt_atlas_test::SolidImage(8, 8, 1, 2, 3), 1);
    reffed_ptr<TextureAtlasElement> element(new TextureAtlasElement(icon), kAdoptReference);
    // The entity is given the texture of the very icon its sprites use. With another one it would
    // ignore each AddSprite, and the capacity would stay at 100.
    reffed_ptr<kvtcore::vector::GLMultiSpriteEntity> entity(
        new kvtcore::vector::GLMultiSpriteEntity(icon->texture_state(), kIconsPass, "shrink"),
        kAdoptReference);
    // The entity type is spelled out because it cannot be deduced through a lambda; once it is
    // known, the captureless lambda converts to the function pointer.
    ShrinkKeepsEverySprite<kvtcore::vector::GLMultiSpriteEntity>(
        *entity, element, [](const kvtcore::vector::GLMultiSpriteEntity& e) {
          return static_cast<uint64_t>(e.rendered_vertex_count());
        });
  }
  SUBCASE("Metal") {
    // Made before the resources and kept to the end of the subcase, so that the resource directory
    // is in force while they are created and used.
    kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
        std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
    auto resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    REQUIRE(resources != nullptr);
    auto* icons = resources->sharedResources()->metalVectorResources()->iconTextureCache();
    auto metal =
        icons->AddElementForKey("shrink", 1, kvt_atlas_test::SolidImage(8, 8, 1, 2, 3), false, 1);
    REQUIRE(metal != nullptr);
    reffed_ptr<TextureAtlasElement> element(new TextureAtlasElement(metal), kAdoptReference);
    reffed_ptr<kvtcore::vector::MetalMultiSpriteEntity> entity(
        new kvtcore::vector::MetalMultiSpriteEntity(resources, metal->texture(), kIconsPass,
                                                    "shrink"),
        kAdoptReference);
    // The count is read through a callback because the two entity classes name it differently; the
    // steps before it are the same for both.
    ShrinkKeepsEverySprite<kvtcore::vector::MetalMultiSpriteEntity>(
        *entity, element,
        [](const kvtcore::vector::MetalMultiSpriteEntity& e) { return e.written_vertex_count(); });
  }
}

TEST_CASE("an entity ignores sprites of another texture") {
  kvt_vector_gl_scene_testing::GLOverlayScene scene;
  auto mine = scene.atlases->icon_cache()->AddIconForKey(
      "mine", kvt_atlas_test::SolidImage(8, 8, 1, 2, 3), 1);
  // The entity draws from no texture at all, so any real icon's texture differs from its own.
  reffed_ptr<kvtcore::vector::GLMultiSpriteEntity> entity(
      new kvtcore::vector::GLMultiSpriteEntity(nullptr, kIconsPass, "other"), kAdoptReference);
  entity->AddSprite(
      MakeSprite(reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(mine), kAdoptReference),
                 {false, 8, 8}, 0));
  // AddSprite returns nothing, so the empty list is what shows that the sprite was turned away.
  CHECK(entity->GetSprites().empty());
}

}  // namespace multi_sprite_entity_test

namespace multi_sprite_entity_test {

// Screen-anchored sprites of two textures (T, U) in a screen-order group without resources:
// the entities then hold sprites but no buffers, which is all this test looks at.
TEST_CASE("a screen-order group re-sorts its runs only when the bearing turns past 15 degrees") {
  // The textures have no device behind them. Grouping compares their identity alone, so two
  // distinct objects are all that is needed.
  auto texture = [](const char* label) {
    return std::make_shared<kvtcore::renderer::MetalTexture>(
        nullptr, platform::metal::PixelFormat::kRGBA8Unorm, 4, 4, false, label);
  };
  const auto t = texture("T"), u = texture("U");
  auto element = [](const std::shared_ptr<kvtcore::renderer::MetalTexture>& texture) {
    kvtcore::vector::TextureAtlasRegion region;
    // The size decides which sprites overlap. As centred 10-pixel squares the first T covers x 5
    // to 15, U 11 to 21 and the second T 17 to 27: U meets both, while the Ts do not meet each
    // other. Joining the Ts now would put the second one beneath U.
    region.width = 10;
    region.height = 10;
    return reffed_ptr<TextureAtlasElement>(
        new TextureAtlasElement(std::make_shared<kvtcore::vector::MetalTextureAtlasElement>(
            nullptr, texture, 0, region, 0, 0, "icon", 1.0f)),
        kAdoptReference);
  };
  // T, then U overlapping it, then T overlapping U: three runs.
  const SpriteRef t1 = MakeSprite(element(t), {false, 10, 10}, 0);
  const SpriteRef u1 = MakeSprite(element(u), {false, 16, 11}, 1);
  const SpriteRef t2 = MakeSprite(element(t), {false, 22, 12}, 2);
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(200, 200, 1, 1), kAdoptReference);
  // Only the bearing varies from one position to the next, so a new sort in the steps below cannot
  // come from any other camera movement.
  auto position = [](double bearing) {
    return kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 12, 0, bearing, 0, 0,
                                           0.5235987901687622, 0, 0);
  };
  reffed_ptr<kvtcore::vector::Camera> camera(new kvtcore::vector::Camera(target, position(0)),
                                             kAdoptReference);
  TagBehavior behavior;
  reffed_ptr<MultiSpriteEntityGroup> group(
      new MultiSpriteEntityGroup(nullptr, kIconsPass, "GLBaseLabelIconBatch", true),
      kAdoptReference);
  for (const SpriteRef& s : {t1, u1, t2}) group->AddSprite(s, &behavior);
  // The runs are counted after an update, as this is where a screen-order group is given the
  // camera it sorts with. The group is never put into a renderer.
  CHECK(group->UpdateSprites(camera.get(), false, &behavior));
  CHECK(group->entities().size() == 3);

  // U moves below the second T on screen: sorted again, the two Ts become one run.
  u1->screen_position = {16, 40};
  struct Step {
    double bearing;  // radians
    size_t entities;
  };
  // The angles are measured from the last sort, made at bearing 0. The first step is 15 degrees
  // and not more, so the old three runs stay although U has already moved. The second is about
  // 16.1 degrees and sorts by screen y: T at 10, T at 12, U at 40, which makes two runs.
  const Step steps[] = {{0.2617993877991494, 3}, {0.2617993877991494 + 0.02, 2}};
  for (const Step& s : steps) {
    CAPTURE(s.bearing);
    // The same camera object is moved, so the group has to notice the new bearing from its
    // contents and not from a different pointer.
    camera->SetCameraPosition(position(s.bearing));
    group->UpdateSprites(camera.get(), false, &behavior);
    CHECK(group->entities().size() == s.entities);
  }
}

}  // namespace multi_sprite_entity_test
