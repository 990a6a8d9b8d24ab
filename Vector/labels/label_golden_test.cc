// A placed label drawn whole on the executing Metal device: a two-layer icon (the upper layer
// turned a quarter of a quarter and moved along the lower one), a text with outline and fill,
// and the text's box with its outline, compared with data/golden/labels/ (256 x 256 RGBA, top
// row first; rewritten only when KVT_UPDATE_GOLDENS=1) within 2 per channel; a label's box
// laid flat on the ground under a tilted camera; and placed labels of every kind (icon,
// outlined text, text box, a line label round a bend, a box on the ground) drawn together
// by the placed-label renderer.

#include "Vector/base/atlas_test_util.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/labels/placed_label.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace label_golden_test {

using kvt_vector_text_entities_testing::New;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Matrix4f;
using kvtcore::renderer::Camera3D;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

// Before anything makes the display.
const bool software_rendering = [] {
  // The lambda initializes a namespace-scope constant, so the call is made during static
  // initialization, ahead of the test cases. The returned value only serves to give the constant
  // something to hold.
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// Placed labels draw in pass 25.
constexpr kvtcore::renderer::KVTPassID kLabelPass = 25;
const std::string kGoldenDir = KVT_LABELS_GOLDEN_DIR;

// In the screen plane (x is the pixel column, -y the pixel row).
Matrix4f ScreenAt(float x, float y) {
  Matrix4f m = Matrix4f::Identity();
  // Column 3 holds the translation. ScreenAt(40, 140) moves an entity's origin to (40, -140),
  // which is column 40 and row 140 of the image.
  m.columns[3][0] = x;
  m.columns[3][1] = -y;
  return m;
}

// The icon, box and text are built directly with their own builders, not from a placed-label
// message, so a difference here points at the builders or their shaders and not at the label
// renderer.
TEST_CASE("an icon, a text and its box match their golden frame on the executing Metal device") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  // Installed before the resources are made, so that reports raised during setup count as well as
  // those raised while drawing.
  kvtcore::renderer::ReportRecorder reports;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  // On a machine without such a device the test ends early with a message and counts as passed;
  // nothing is drawn or compared.
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto metal = resources->sharedResources()->metalVectorResources();
  const auto shared = resources->sharedResources()->metalResources();
  REQUIRE(metal->layeredSpritePipelineRenderState() != nullptr);
  REQUIRE(metal->labelBoxPipelineRenderState() != nullptr);

  auto* icons = metal->iconTextureCache();
  const auto square = icons->AddElementForKey(
      "label square", 1, kvt_atlas_test::SolidImage(24, 24, 229, 57, 53), false, 1);
  const auto badge = icons->AddElementForKey(
      "label badge", 1, kvt_atlas_test::SolidImage(10, 10, 255, 235, 59), false, 1);
  REQUIRE(square != nullptr);
  REQUIRE(badge != nullptr);
  // The layers are listed from the bottom up, square first and badge second, with one colour for
  // each. White leaves the images' own colours as they are. The position (190, -100) is column
  // 190, row 100.
  auto icon = kvtcore::vector::CreateLayeredSimpleSpriteEntity(
      *metal, {square, badge}, {{255, 255, 255, 255}, {255, 255, 255, 255}}, {190, -100}, 1.0f,
      kLabelPass);
  REQUIRE(icon != nullptr);
  // The cast is unchecked: it relies on the builder above having given the entity this kind of
  // state for this pass. Index 0 in the arrays below is the square and index 1 the badge.
  auto layers = std::static_pointer_cast<kvtcore::vector::LayeredSpriteUniformState>(
      icon->UniformState(kLabelPass));
  // An eighth of pi in radians, 22.5 degrees. Turning and moving the badge alone shows that each
  // layer has its own rotation and offset.
  layers->rotations[1] = 0.39269908f;
  layers->offsets[1] = {9, 9};
  layers->layer_uniforms[0].alpha = 0.75f;
  // The fields above are written directly, so the state has to be told that they changed; this
  // comes after the last of them.
  layers->dirty = true;
  icon->SetDrawsInScreenPlane(true);
  icon->SetPixelAlignsInScreenPlane(true);

  const auto quad = kvtcore::vector::MakePlacedTextBoxQuad({0, 0, 120, 26}, 1, 1, 16);
  auto box = kvtcore::vector::CreatePlacedTextBoxEntity(*metal, quad, true, 0xFFFFFFFFu,
                                                        0xFF1A237Eu, kLabelPass);
  REQUIRE(box != nullptr);
  // The quad starts at its own origin and is 120 wide, so this places it over columns 40 to 160.
  // The text below starts at column 62 and lies within it.
  box->SetTransform(ScreenAt(40, 140));

  auto text = New<kvtcore::vector::text::MetalText>(metal);
  kvt_vector_text_entities_testing::SetUp(*text, "Quay 7", 62, -160, 0xFFB71C1C, 0xFFFFF59D, 2.0f,
                                          18.0f);
  // The text has to lay out its glyphs before the caches are uploaded: the uploads below carry
  // what is in the caches at that time, and a glyph added later would be absent from this frame.
  REQUIRE(text->UpdateRenderableDataIfNecessary(true));
  metal->glyphCache()->UpdateOnGPUIfNeeded();
  icons->UpdateOnGPUIfNeeded();

  // The target and the renderer share this one command buffer, so waiting for it covers all the
  // drawing that the pixels depend on.
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  // The bin, the camera and the entities all have to name the same pass; an entity in a pass
  // without a bin or a camera would not show up in the image.
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kLabelPass));
  EntityRenderer renderer(command_buffer, nullptr, false, std::move(bins));
  renderer.AddCamera(New<Camera3D>(target, std::vector<kvtcore::renderer::KVTPassID>{kLabelPass},
                                   1.0f, 100.0f, 0.0f));
  renderer.AddEntity(nullptr, box);
  auto group = New<kvtcore::vector::text::RenderTextGroup>(resources);
  group->set_base_texts({text});
  group->set_draws_in_screen_plane(true);
  // The group is handed the renderer here and there is no AddEntity call for the text. It is
  // prepared after the box has been added, since the text lies over the box.
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kLabelPass, kLabelPass));
  renderer.AddEntity(nullptr, icon);
  REQUIRE(renderer.Draw(true, false));
  // The GPU works on its own time, so the target's pixels may be read only after the buffer has
  // finished.
  command_buffer->waitUntilCompleted();
  // The wait also ends when a buffer fails, so the status tells a finished frame from a failed one
  // before the pixels are compared.
  CHECK(command_buffer->commandBuffer()->status() ==
        platform::metal::CommandBufferStatus::kCompleted);
  const ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + "/label_metal.png");
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

// Needs no golden file: stacks of three and five layers are arranged to look exactly like a stack
// of two, and the frames are compared with each other.
TEST_CASE("layers past the first two stack in order like the others on the executing device") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto metal = resources->sharedResources()->metalVectorResources();
  const auto shared = resources->sharedResources()->metalResources();
  auto* icons = metal->iconTextureCache();
  const auto square = icons->AddElementForKey(
      "label square", 1, kvt_atlas_test::SolidImage(24, 24, 229, 57, 53), false, 1);
  const auto badge = icons->AddElementForKey(
      "label badge", 1, kvt_atlas_test::SolidImage(10, 10, 255, 235, 59), false, 1);
  REQUIRE(square != nullptr);
  REQUIRE(badge != nullptr);
  // One upload serves all three frames, because they draw the same two images.
  icons->UpdateOnGPUIfNeeded();
  // Each call has its own command buffer, target and renderer, so nothing from one stack can
  // remain in the frame of the next. The icon sits at the centre of the 256 x 256 image.
  const auto draw = [&](const kvtcore::vector::LayerElements& layers) {
    const kvtcore::vector::LayerColors colors(layers.size(), {255, 255, 255, 255});
    auto icon = kvtcore::vector::CreateLayeredSimpleSpriteEntity(*metal, layers, colors,
                                                                 {128, -128}, 1.0f, kLabelPass);
    REQUIRE(icon != nullptr);
    icon->SetDrawsInScreenPlane(true);
    auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
    auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kLabelPass));
    EntityRenderer renderer(command_buffer, nullptr, false, std::move(bins));
    renderer.AddCamera(New<Camera3D>(target, std::vector<kvtcore::renderer::KVTPassID>{kLabelPass},
                                     1.0f, 100.0f, 0.0f));
    renderer.AddEntity(nullptr, icon);
    REQUIRE(renderer.Draw(true, false));
    command_buffer->waitUntilCompleted();
    return kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  };
  // The square hides a badge below it, so the badge shows only when the third layer is drawn.
  const ScenePixels two = draw({square, badge});
  // The lowest badge is 10 pixels wide and vanishes under the 24 pixel square, which leaves the
  // square with a badge on top, as in the stack of two. With five layers, three badges are hidden
  // in the same way.
  const ScenePixels three = draw({badge, square, badge});
  const ScenePixels five = draw({badge, badge, badge, square, badge});
  CHECK(two.At(128, 128) == std::vector<int>{255, 235, 59, 255});
  // The badge reaches 5 pixels from the centre and the square 12, so a point 8 pixels to the right
  // lies on the square alone.
  CHECK(two.At(128 + 8, 128) == std::vector<int>{229, 57, 53, 255});
  // A tolerance of 0 is possible since the frames come from the same device and the same images.
  kvtcore::renderer::testing::CheckPixelsNear(three, two, 0);
  kvtcore::renderer::testing::CheckPixelsNear(five, two, 0);
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

TEST_CASE("a label laid on the ground draws as its projected box on the executing Metal device") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kLabelPass));
  EntityRenderer renderer(command_buffer, nullptr, false, std::move(bins));
  // Tilted towards the north, so the ground recedes up the screen.
  constexpr int32_t kCenter = 1 << 20;
  // The anchor is kept off the camera's own point, so a box wrongly drawn at the middle of the
  // view would fail the checks on its bounds.
  const kvtcore::model::Point2D at(kCenter, kCenter + 2000);
  reffed_ptr<kvtcore::vector::Camera> camera = New<kvtcore::vector::Camera>(
      target,
      kvtcore::vector::CameraPosition(kvtcore::model::Point2D(kCenter, kCenter), 15, 0.9, 0, 0, 0,
                                      0.5235987901687622, 0, 0),
      std::vector<kvtcore::renderer::KVTPassID>{kLabelPass});
  // The label renderer below gets this same camera, so the bounds it computes and the pixels drawn
  // here come from one projection.
  renderer.AddCamera(camera);

  vuvizar::labeler::PlacedLabelUpdate update;
  auto* label = update.add_placed_labels();
  label->set_id(1);
  label->mutable_anchor_world_position()->set_x(at.x());
  label->mutable_anchor_world_position()->set_y(at.y());
  label->set_rotation_angle(30);
  label->set_is_splatted(true);
  auto* element = label->add_elements();
  // The rectangle is centred on the anchor: it runs from -60 to 60 across and from -20 to 20 down.
  // The anchor therefore stays inside the box however it is turned, which the colour check at the
  // end relies on.
  const auto set_box = [](vuvizar::labeler::BoundingBox2D* box) {
    box->mutable_top_left()->set_x(-60);
    box->mutable_top_left()->set_y(-20);
    box->mutable_size()->set_x(120);
    box->mutable_size()->set_y(40);
  };
  // The element and its text box get the same rectangle. The screen bounds can then be held
  // against the painted pixels, with no margin between the two to allow for.
  set_box(element->mutable_bounds());
  set_box(element->mutable_text_box()->mutable_bounds());
  element->mutable_text_box()->set_fill_color(0xFFFF9800u);
  kvtcore::vector::PlacedLabelRenderer labels(&renderer, resources, camera);
  // The message has to be taken in first, then the labels prepared, and only then the frame drawn;
  // the drawing step itself knows nothing of labels.
  labels.UpdatePlacedLabels(update);
  labels.PrepareToDraw(true);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  const ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);

  // The painted pixels span the box's ground corners as the camera sees them: the box is turned
  // and foreshortened, not an upright 120 x 40 rectangle.
  const auto& bounds = labels.GetCurrentLabelMap().at(1)->screen_bounds();
  // An upright box would be 40 pixels high, and 41 leaves one for rounding. Turned by 30 degrees,
  // a 120 x 40 box is 120 * 0.5 + 40 * 0.866, or about 95 high before the tilt shortens it.
  REQUIRE(bounds.max_point().y - bounds.min_point().y > 41);
  // The limits start out reversed, so the first painted pixel replaces all four. If nothing is
  // painted they stay that way and the checks below fail.
  int low_x = kSceneSize, high_x = -1, low_y = kSceneSize, high_y = -1;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      // This is the colour of the empty scene. Any other colour counts as painted, including edge
      // pixels blended with the background, which is one reason for the tolerance of 1.5 below.
      if (kvt_vector_metal_frame_testing::Rgb(pixels, x, y) == std::vector<int>{51, 102, 153}) {
        continue;
      }
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      low_y = std::min(low_y, y), high_y = std::max(high_y, y);
    }
  }
  CHECK(std::abs(low_x - bounds.min_point().x) <= 1.5f);
  // The largest index names the last painted pixel, whose far edge lies one further on. Painted
  // columns 10 to 19 span 10 to 20, and it is 20 that compares with the upper bound.
  CHECK(std::abs(high_x + 1 - bounds.max_point().x) <= 1.5f);
  CHECK(std::abs(low_y - bounds.min_point().y) <= 1.5f);
  CHECK(std::abs(high_y + 1 - bounds.max_point().y) <= 1.5f);
  const auto anchor = camera->GetScreenCoordinatesPx(at);
  // The fill 0xFFFF9800 is alpha FF, red FF, green 98 and blue 00, hence 255, 152, 0.
  CHECK(kvt_vector_metal_frame_testing::Rgb(pixels, static_cast<int>(anchor.x),
                                            static_cast<int>(anchor.y)) ==
        std::vector<int>{255, 152, 0});
  kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + "/splatted_label_metal.png");
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

TEST_CASE("placed labels of every kind match their golden frame under a tilted camera on Metal") {
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  auto resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto metal = resources->sharedResources()->metalVectorResources();
  const auto shared = resources->sharedResources()->metalResources();
  auto* icons = metal->iconTextureCache();
  // The icon layers further down name these keys as their URLs, so the images have to be in the
  // cache before the labels look them up.
  REQUIRE(icons->AddElementForKey("golden/square", 1,
                                  kvt_atlas_test::SolidImage(24, 24, 229, 57, 53), false,
                                  1) != nullptr);
  REQUIRE(icons->AddElementForKey("golden/badge", 1,
                                  kvt_atlas_test::SolidImage(10, 10, 255, 235, 59), false,
                                  1) != nullptr);
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kLabelPass));
  EntityRenderer renderer(command_buffer, nullptr, false, std::move(bins));
  // Tilted towards the north: labels standing in the screen plane keep their pixel size, the
  // one laid on the ground is turned and foreshortened with it.
  constexpr int32_t kCenter = 1 << 20;
  reffed_ptr<kvtcore::vector::Camera> camera = New<kvtcore::vector::Camera>(
      target,
      kvtcore::vector::CameraPosition(kvtcore::model::Point2D(kCenter, kCenter), 15, 0.7, 0, 0, 0,
                                      0.5235987901687622, 0, 0),
      std::vector<kvtcore::renderer::KVTPassID>{kLabelPass});
  renderer.AddCamera(camera);

  const auto box_of = [](vuvizar::labeler::BoundingBox2D* box, float x, float y, float w, float h) {
    box->mutable_top_left()->set_x(x);
    box->mutable_top_left()->set_y(y);
    box->mutable_size()->set_x(w);
    box->mutable_size()->set_y(h);
  };
  // The offsets are world units from the centre of the view. The returned label belongs to the
  // update, so callers fill it in place.
  const auto point_label = [&](vuvizar::labeler::PlacedLabelUpdate& update, uint64_t id, int32_t dx,
                               int32_t dy) {
    auto* label = update.add_placed_labels();
    label->set_id(id);
    label->mutable_anchor_world_position()->set_x(kCenter + dx);
    label->mutable_anchor_world_position()->set_y(kCenter + dy);
    return label;
  };
  const auto text_of = [](vuvizar::labeler::PlacedText* text, const char* words, uint32_t fill,
                          uint32_t outline) {
    text->mutable_text_description()->set_text(words);
    text->mutable_text_description()->set_font_size(14);
    text->mutable_text_description()->set_font_weight(
        vuvizar::labeler::TextDescription::FONT_WEIGHT_BOLD);
    text->mutable_text_description()->set_outline_width_eighths(16);
    text->set_color(fill);
    // An outline of 0 leaves the field unset, which is not the same message as one with a
    // transparent outline colour.
    if (outline != 0) text->set_outline_color(outline);
  };
  vuvizar::labeler::PlacedLabelUpdate update;
  // An icon of two layers, the badge over the square.
  {
    auto* element = point_label(update, 1, -9000, 6000)->add_elements();
    box_of(element->mutable_bounds(), -12, -12, 24, 24);
    // Layers are added from the bottom up, so the badge has to come second to be seen over the
    // square.
    for (const char* url : {"golden/square", "golden/badge"}) {
      element->mutable_icon()->add_layers()->mutable_description()->set_icon_layer_url(url);
    }
  }
  // A text outlined in white.
  text_of(point_label(update, 2, 5000, 7000)->add_elements()->mutable_text(), "Quay 7", 0xFFB71C1Cu,
          0xFFFFFFFFu);
  // Index 1 is the label with id 2, as indices count from 0 in the order of adding. The element
  // was passed straight to text_of, so it is fetched again here for its bounds.
  box_of(update.mutable_placed_labels(1)->mutable_elements(0)->mutable_bounds(), -30, -10, 60, 20);
  // A text box: a filled rectangle with its outline.
  {
    auto* box = point_label(update, 3, -7000, -2500)->add_elements();
    box_of(box->mutable_bounds(), -40, -13, 80, 26);
    box_of(box->mutable_text_box()->mutable_bounds(), -40, -13, 80, 26);
    box->mutable_text_box()->set_fill_color(0xFFFFF59Du);
    box->mutable_text_box()->set_stroke_color(0xFF1A237Eu);
    box->mutable_text_box()->set_stroke_width(16);  // eighths: 2 points
  }
  // A line label whose text bends where its line does.
  {
    auto* label = update.add_placed_labels();
    label->set_id(4);
    auto* line = label->mutable_anchor_line_position();
    for (const auto& [x, y] :
         {std::pair{kCenter - 9000, kCenter - 9500}, std::pair{kCenter, kCenter - 9500},
          std::pair{kCenter + 8000, kCenter - 5000}}) {
      // The points are stored flat as x, y, z, so three points make nine values, with a height of
      // 0 for each.
      for (int32_t v : {x, y, 0}) line->add_truncated_world_points(v);
    }
    // The first stretch is 9000 world units long and the second about 9179, so the middle falls
    // some 90 units past the bend, before perspective shifts it. The text therefore has letters on
    // both sides of the bend.
    line->set_screen_line_fraction(0.5f);
    auto* element = label->add_elements();
    box_of(element->mutable_bounds(), -45, -10, 90, 20);
    text_of(element->mutable_text(), "Harbour Rd", 0xFF0D47A1u, 0xFFFFFFFFu);
  }
  // A box laid on the ground, turned 30 degrees: tilted with the map.
  {
    auto* label = point_label(update, 5, 1500, 1500);
    label->set_rotation_angle(30);
    label->set_is_splatted(true);
    auto* element = label->add_elements();
    box_of(element->mutable_bounds(), -40, -14, 80, 28);
    box_of(element->mutable_text_box()->mutable_bounds(), -40, -14, 80, 28);
    element->mutable_text_box()->set_fill_color(0xFF43A047u);
    element->mutable_text_box()->set_stroke_color(0xFF1B5E20u);
    element->mutable_text_box()->set_stroke_width(16);
  }
  kvtcore::vector::PlacedLabelRenderer labels(&renderer, resources, camera);
  // With animations on, the picture would depend on how far each label had got in appearing.
  labels.set_animations_enabled(false);
  labels.UpdatePlacedLabels(update);
  // Texts draw once their glyphs are in the cache, which fills it on a queue of its own and
  // hands the images over on the main queue.
  for (int i = 0; i < 20; ++i) {
    // Preparing asks for the glyphs, the wait lets them load, and draining the queue delivers
    // them, so a text can use them in the next round at the earliest. The fixed count bounds the
    // loop, which has no early exit.
    labels.PrepareToDraw(true);
    metal->glyphCache()->WaitUntilGlyphsLoaded();
    kvt_vector_text_entities_testing::DrainMainQueue();
  }
  metal->glyphCache()->UpdateOnGPUIfNeeded();
  icons->UpdateOnGPUIfNeeded();
  // Checked before drawing, so that a lost label shows up as a wrong count and not just as a
  // difference in the picture.
  REQUIRE(labels.GetCurrentLabelMap().size() == 5);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  const ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + "/placed_labels_metal.png");
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

TEST_CASE("without Metal resources (the GL back end) no label entity is built") {
  const auto none = KVTMetalSharedVectorResources::initWithResources(nullptr);
  kvtcore::vector::TextureAtlasRegion region;
  region.width = 4;
  region.height = 4;
  // The element exists and its region has a size, so that the null below comes from the absent
  // Metal resources and not from an empty list of layers.
  const auto element = std::make_shared<const kvtcore::vector::MetalTextureAtlasElement>(
      nullptr, nullptr, 0, region, 0, 0, "icon", 1.0f);
  CHECK(kvtcore::vector::CreateLayeredSpriteEntity(*none, {element}, {}, {{255, 255, 255, 255}},
                                                   {0, 0}, 1, kLabelPass) == nullptr);
  CHECK(kvtcore::vector::CreatePlacedTextBoxEntity(
            *none, kvtcore::vector::MakePlacedTextBoxQuad({0, 0, 10, 10}, 1, 1, 8), true, 0, {},
            kLabelPass) == nullptr);
}

}  // namespace label_golden_test
