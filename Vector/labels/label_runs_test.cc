// Placed labels in runs on the executing Metal device: labels that do not overlap draw kind by
// kind (icons, boxes, texts: a run each) with the picture they make drawn
// label by label, also where one box has a caret or a shadow (which a run of plain boxes leaves
// out); a run of texts with a colour bitmap draws the bitmap's own colours (which a run of white
// glyphs leaves out); a label that moves or fades rewrites only its own bytes of the runs; and the
// placed-label renderer puts a label that overlaps one drawn before it into a later run group.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/labels/placed_label.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_glyph_group.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/glyph_group.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/gles/display.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace label_runs_test {

using kvt_vector_text_entities_testing::New;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Matrix4f;
using kvtcore::renderer::BaseEntity;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::FrameStats;
using kvtcore::vector::DrawOrdering;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

constexpr kvtcore::renderer::KVTPassID kLabelPass = 25;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Label i's top-left corner: twelve columns of 80 pixels, rows of 18; no two labels overlap.
constexpr int kColumns = 12;
float LabelX(int i) {
  return static_cast<float>(i % kColumns * 80 + 2);
}
float LabelY(int i) {
  return static_cast<float>(i / kColumns * 18 + 9);
}

Matrix4f ScreenAt(float x, float y) {
  Matrix4f m = Matrix4f::Identity();
  m.columns[3][0] = x;
  m.columns[3][1] = -y;
  return m;
}

// The pass-25 bin of the map view: entities sorted by their draw orderings.
std::unique_ptr<kvtcore::renderer::RenderBin> LabelBin() {
  return std::make_unique<kvtcore::renderer::SortedRenderBin>(
      kLabelPass,
      [](const BaseEntity* a, const BaseEntity* b) { return DrawOrdering::Compare(a, b); });
}

struct Fixture {
  Fixture() {
    InjectKVTCoreResourcesConfiguration()->setBundle(
        platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
    resources = kvt_vector_text_entities_testing::MetalResources(
        platform::metal::SystemDeviceKind::kExecuting);
    if (resources == nullptr) return;
    metal = resources->sharedResources()->metalVectorResources();
    shared = resources->sharedResources()->metalResources();
    auto* icons = metal->iconTextureCache();
    square = icons->AddElementForKey("runs square", 1,
                                     kvt_atlas_test::SolidImage(24, 24, 229, 57, 53), false, 1);
    badge = icons->AddElementForKey("runs badge", 1,
                                    kvt_atlas_test::SolidImage(10, 10, 255, 235, 59), false, 1);
    REQUIRE(square != nullptr);
    REQUIRE(badge != nullptr);
    icons->UpdateOnGPUIfNeeded();
  }

  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<KVTMetalSharedVectorResources> metal;
  std::shared_ptr<KVTMetalSharedResources> shared;
  std::shared_ptr<const kvtcore::vector::MetalTextureAtlasElement> square;
  std::shared_ptr<const kvtcore::vector::MetalTextureAtlasElement> badge;
};

// Changes label `i`'s box block (it may do nothing).
using BoxChange = std::function<void(int i, kvtcore::vector::LabelBoxUniformState::FragmentBlock&)>;

// `count` labels (a two-layer icon, a box, an outlined styled text) drawn in one renderer; each
// label's elements ordered as the placed-label renderer orders them, label by label or, with
// `by_kind`, rank by rank in one run group.
class LabelScene {
 public:
  LabelScene(Fixture& f, int count, bool by_kind, const BoxChange& change_box = {}) {
    command_buffer_ = KVTMetalCommandBuffer::initWithCommandQueue(f.shared->commandQueue());
    target_ = reffed_ptr<kvtcore::renderer::MetalRenderTarget>(
        new kvtcore::renderer::MetalRenderTarget(
            nullptr, command_buffer_, f.shared, platform::metal::PixelFormat::kBGRA8Unorm,
            platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
            kWidth, kHeight, 1.0f, 1.0f, nullptr, nullptr),
        kvtcore::KVTx_base::kAdoptReference);
    target_->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    bins.push_back(LabelBin());
    renderer_ = std::make_unique<EntityRenderer>(command_buffer_, nullptr, false, std::move(bins));
    renderer_->AddCamera(New<kvtcore::renderer::Camera3D>(
        target_, std::vector<kvtcore::renderer::KVTPassID>{kLabelPass}, 1.0f, 100.0f, 0.0f));
    const auto quad = kvtcore::vector::MakePlacedTextBoxQuad({0, 0, 60, 14}, 1, 1, 8);
    const auto ordering = [by_kind](int label, int element, int layer) {
      const int32_t rank = by_kind ? element * 4 + layer : 0;
      return DrawOrdering(0, 0.0f, static_cast<uint64_t>(label), element,
                          DrawOrdering::Layer{static_cast<uint32_t>(layer)}, 0, rank);
    };
    for (int i = 0; i < count; ++i) {
      const float x = LabelX(i), y = LabelY(i);
      auto icon = kvtcore::vector::CreateLayeredSimpleSpriteEntity(
          *f.metal, {f.square, f.badge}, {{255, 255, 255, 255}, {255, 255, 255, 200}}, {x + 6, -y},
          0.5f, kLabelPass);
      REQUIRE(icon != nullptr);
      icon->SetDrawsInScreenPlane(true);
      icon->SetPendingOrdering(std::make_unique<DrawOrdering>(ordering(i, 0, 0)));
      renderer_->AddEntity(nullptr, icon);
      icons_.push_back(icon);

      auto box = kvtcore::vector::CreatePlacedTextBoxEntity(*f.metal, quad, true, 0xFFFFFFFFu,
                                                            0xFF1A237Eu, kLabelPass);
      REQUIRE(box != nullptr);
      box->SetTransform(ScreenAt(x + 14, y - 7));
      if (change_box) {
        change_box(i, static_cast<kvtcore::vector::LabelBoxUniformState*>(
                          box->UniformState(kLabelPass).get())
                          ->block);
      }
      box->SetPendingOrdering(std::make_unique<DrawOrdering>(ordering(i, 1, 0)));
      renderer_->AddEntity(nullptr, box);
      boxes_.push_back(box);

      auto text = New<kvtcore::vector::text::MetalText>(f.metal);
      kvt_vector_text_entities_testing::SetUp(*text, "Quay " + std::to_string(i), x + 16, -y - 4,
                                              0xFFB71C1C, 0xFFFFF59D, 2.0f, 9.0f);
      REQUIRE(text->UpdateRenderableDataIfNecessary(true));
      auto group = New<kvtcore::vector::text::RenderTextGroup>(f.resources);
      group->set_base_texts({text});
      group->set_draws_in_screen_plane(true);
      group->set_uses_styled_text(true);
      groups_.push_back(group);
    }
    f.metal->glyphCache()->UpdateOnGPUIfNeeded();
    for (size_t i = 0; i < groups_.size(); ++i) {
      auto& group = groups_[i];
      // The entities exist once prepared; they take their orderings as they are added again.
      REQUIRE(group->PrepareToDraw(renderer_.get(), nullptr, true, kLabelPass, kLabelPass));
      group->SetEntityPendingDrawOrdering(ordering(static_cast<int>(i), 2, 1),
                                          ordering(static_cast<int>(i), 2, 2));
      group->RemoveEntitiesFromRenderer(renderer_.get(), nullptr);
      REQUIRE(group->PrepareToDraw(renderer_.get(), nullptr, true, kLabelPass, kLabelPass));
    }
  }

  FrameStats Draw() {
    REQUIRE(renderer_->Draw(true, false));
    command_buffer_->waitUntilCompleted();
    return renderer_->last_frame_stats();
  }
  std::vector<uint8_t> Pixels() {
    const auto data = target_->GetColorAttachmentData();
    REQUIRE(data != nullptr);
    const uint8_t* bytes = data->bytes();
    return {bytes, bytes + data->length()};
  }

  EntityRenderer& renderer() { return *renderer_; }
  const std::vector<reffed_ptr<kvtcore::renderer::MetalEntity>>& icons() const { return icons_; }
  const std::vector<reffed_ptr<kvtcore::renderer::MetalEntity>>& boxes() const { return boxes_; }

 private:
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer_;
  reffed_ptr<kvtcore::renderer::MetalRenderTarget> target_;
  std::unique_ptr<EntityRenderer> renderer_;
  std::vector<reffed_ptr<kvtcore::renderer::MetalEntity>> icons_;
  std::vector<reffed_ptr<kvtcore::renderer::MetalEntity>> boxes_;
  std::vector<reffed_ptr<kvtcore::vector::text::RenderTextGroup>> groups_;
};

TEST_CASE("500 placed labels that do not overlap draw in three runs, as label by label") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  kvtcore::renderer::ReportRecorder reports;
  constexpr int kLabels = 500;
  LabelScene one_by_one(f, kLabels, false);
  const FrameStats alone = one_by_one.Draw();
  // Neighbours of different kinds: every element draws alone (a styled text draws its outline
  // and fill with one entity).
  CHECK(alone.draws == 3 * kLabels);
  LabelScene runs(f, kLabels, true);
  const FrameStats together = runs.Draw();
  // Icons, boxes and texts: one run each.
  CHECK(together.draws == 3);
  const std::vector<uint8_t> pixels = runs.Pixels();
  CHECK(pixels == one_by_one.Pixels());
  // The labels did draw: far more colours than the clear colour and a few edges.
  std::set<uint32_t> colours;
  for (size_t at = 0; at + 4 <= pixels.size() && colours.size() < 100; at += 4) {
    colours.insert(static_cast<uint32_t>(pixels[at]) << 24 | pixels[at + 1] << 16 |
                   pixels[at + 2] << 8 | pixels[at + 3]);
  }
  CHECK(colours.size() >= 100);
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

TEST_CASE("a run of boxes of which one has a caret or a shadow draws them as one by one") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  constexpr int kLabels = 24;
  // Label 7's box made smaller than its quad, so that a caret or a shadow shows around it.
  const struct {
    const char* name;
    BoxChange change;
  } cases[] = {
      {"a caret",
       [](int i, kvtcore::vector::LabelBoxUniformState::FragmentBlock& block) {
         if (i != 7) return;
         block.half_size = {20, 4};
         block.has_caret = 1;
         block.caret_points[0] = {-5, -4};
         block.caret_points[1] = {5, -4};
         block.caret_points[2] = {0, -7.5f};
       }},
      {"a shadow",
       [](int i, kvtcore::vector::LabelBoxUniformState::FragmentBlock& block) {
         if (i != 7) return;
         block.half_size = {20, 4};
         block.shadow_color = {0, 0, 0, 160};
         block.shadow_offset = {3, -2};
         block.shadow_blur_radius = 1;
       }},
  };
  LabelScene plain(f, kLabels, true);
  plain.Draw();
  for (const auto& c : cases) {
    CAPTURE(c.name);
    LabelScene one_by_one(f, kLabels, false, c.change);
    one_by_one.Draw();
    LabelScene runs(f, kLabels, true, c.change);
    CHECK(runs.Draw().draws == 3);
    CHECK(runs.Pixels() == one_by_one.Pixels());
    CHECK(runs.Pixels() != plain.Pixels());
  }
}

TEST_CASE("a run of texts with a colour bitmap draws the bitmap's own colours") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  // A solid green glyph image: drawn as a white glyph it shows the text's red, as a colour
  // bitmap its own green.
  auto texture = std::make_shared<kvtcore::renderer::MetalTexture>(
      f.shared->device(), platform::metal::PixelFormat::kRGBA8Unorm, 16, 16, false, "glyphs");
  std::vector<uint8_t> green;
  for (int i = 0; i < 16 * 16; ++i) green.insert(green.end(), {0, 255, 0, 255});
  texture->ReplaceImage(platform::foundation::Data::create(green.data(), green.size()), 0, 0);
  const auto glyph = [&](bool color_bitmap) {
    auto element = std::make_shared<kvtcore::vector::MetalTextureAtlasElement>(
        nullptr, texture, 0, kvtcore::vector::TextureAtlasRegion{0, 0, 16, 16, {}, {}}, 0, 0, "g",
        1.0f);
    return reffed_ptr<kvtcore::vector::text::TextureAtlasGlyph>(
        new kvtcore::vector::text::TextureAtlasGlyph(element, {{0, -2}, {10, 12}}, color_bitmap),
        kvtcore::KVTx_base::kAdoptReference);
  };
  const struct {
    const char* name;
    bool second_is_bitmap;
  } cases[] = {{"white glyphs", false}, {"a colour bitmap", true}};
  for (const auto& c : cases) {
    CAPTURE(c.name);
    LabelScene scene(f, 0, true);
    for (int i = 0; i < 2; ++i) {
      kvtcore::vector::text::GlyphPosition at;
      at.position = {100.0f + 200.0f * static_cast<float>(i), -100.0f};
      at.width = 10;
      at.direction = {1, 0};
      const auto quad = kvtcore::vector::text::CreateGlyphQuad(
          at, 0, glyph(i == 1 && c.second_is_bitmap), 0xFFFF0000u, false, 1);
      auto text = kvtcore::vector::text::CreateMetalStyledEntity(f.metal.get(), texture, {quad},
                                                                 {0}, kLabelPass, true, true);
      auto styles = std::make_shared<kvtcore::vector::TextUniformState>();
      styles->SetStyleCount(1);
      styles->SetStyleColor(0xFFFF0000u, 0);
      text->SetUniformState(styles, kLabelPass);
      text->SetPendingOrdering(std::make_unique<DrawOrdering>(0, 0.0f, static_cast<uint64_t>(i), 2,
                                                              DrawOrdering::Layer{2}, 0, 10));
      scene.renderer().AddEntity(nullptr, text);
    }
    CHECK(scene.Draw().draws == 1);
    const std::vector<uint8_t> pixels = scene.Pixels();
    int red = 0, green_seen = 0;  // pixels, as B, G, R, A
    for (size_t at = 0; at + 4 <= pixels.size(); at += 4) {
      red += pixels[at] == 0 && pixels[at + 1] == 0 && pixels[at + 2] == 255;
      green_seen += pixels[at] == 0 && pixels[at + 1] == 255 && pixels[at + 2] == 0;
    }
    CHECK(red > 0);
    CHECK((green_seen > 0) == c.second_is_bitmap);
  }
}

TEST_CASE("a label that moves or fades rewrites only its own bytes of the runs") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  LabelScene runs(f, 200, true);
  // The first draw writes the streams; once it completed, the next draw finds them as they are.
  CHECK(runs.Draw().bytes_uploaded > 0);
  const FrameStats steady = runs.Draw();
  CHECK(steady.draws == 3);
  CHECK(steady.bytes_uploaded == 0);
  CHECK(steady.vertices_uploaded == 0);

  // A box moves and an icon fades: their records change, no vertex does.
  runs.boxes()[120]->SetTransform(ScreenAt(LabelX(120) + 15, LabelY(120) - 7));
  std::static_pointer_cast<kvtcore::vector::LayeredSpriteUniformState>(
      runs.icons()[7]->UniformState(kLabelPass))
      ->fragment_block.opacity = 0.5f;
  const FrameStats changed = runs.Draw();
  CHECK(changed.draws == 3);
  CHECK(changed.vertices_uploaded == 0);
  CHECK(changed.bytes_uploaded > 0);
  // A block or two of each run's records, of the 200 labels' 45 KiB of records.
  CHECK(changed.bytes_uploaded <= 4 * 256);
}

TEST_CASE("a label that moves or fades shows the change in every copy of the runs' streams") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto change = [](LabelScene& scene) {
    scene.boxes()[120]->SetTransform(ScreenAt(LabelX(120) + 15, LabelY(120) - 7));
    std::static_pointer_cast<kvtcore::vector::LayeredSpriteUniformState>(
        scene.icons()[7]->UniformState(kLabelPass))
        ->fragment_block.opacity = 0.5f;
  };
  // The labels as changed, drawn from the start.
  LabelScene expected(f, 200, true);
  change(expected);
  expected.Draw();
  const std::vector<uint8_t> changed = expected.Pixels();

  LabelScene runs(f, 200, true);
  for (int frame = 0; frame < 4; ++frame) runs.Draw();
  REQUIRE(runs.Pixels() != changed);
  change(runs);
  // Each draw brings in only the bytes that changed into the copy it writes, and the device must
  // see each of them.
  for (int frame = 0; frame < 3; ++frame) {
    CAPTURE(frame);
    CHECK(runs.Draw().vertices_uploaded == 0);
    CHECK(runs.Pixels() == changed);
  }
}

// The label bin of a 256-pixel Metal target and a camera at zoom 15 over (kCenter, kCenter).
struct GroupScene {
  static constexpr int32_t kCenter = 1 << 20;

  explicit GroupScene(const Fixture& f)
      : command_buffer(KVTMetalCommandBuffer::initWithCommandQueue(f.shared->commandQueue())),
        target(new kvtcore::renderer::MetalRenderTarget(
                   nullptr, command_buffer, f.shared, platform::metal::PixelFormat::kBGRA8Unorm,
                   platform::metal::PixelFormat::kDepth32Float,
                   platform::metal::PixelFormat::kStencil8, 256, 256, 1.0f, 1.0f, nullptr, nullptr),
               kvtcore::KVTx_base::kAdoptReference),
        renderer(command_buffer, nullptr, false, Bins()),
        camera(New<kvtcore::vector::Camera>(
            target,
            kvtcore::vector::CameraPosition(kvtcore::model::Point2D(kCenter, kCenter), 15, 0, 0, 0,
                                            0, 0.5235987901687622, 0, 0),
            std::vector<kvtcore::renderer::KVTPassID>{kLabelPass})) {
    renderer.AddCamera(camera);
  }

  static std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    bins.push_back(LabelBin());
    return bins;
  }
  // Gives `label` a box of 80 by 26 pixels at its anchor.
  static void AddBox(vuvizar::labeler::PlacedLabel* label) {
    auto* element = label->add_elements();
    for (auto* bounds :
         {element->mutable_bounds(), element->mutable_text_box()->mutable_bounds()}) {
      bounds->mutable_top_left()->set_x(-40);
      bounds->mutable_top_left()->set_y(-13);
      bounds->mutable_size()->set_x(80);
      bounds->mutable_size()->set_y(26);
    }
    element->mutable_text_box()->set_fill_color(0xFFFFF59Du);
  }
  void Frame() {
    REQUIRE(renderer.Draw(true, false));
    command_buffer->waitUntilCompleted();
  }

  std::shared_ptr<KVTMetalCommandBuffer> command_buffer;
  reffed_ptr<kvtcore::renderer::MetalRenderTarget> target;
  EntityRenderer renderer;
  reffed_ptr<kvtcore::vector::Camera> camera;
};

TEST_CASE("a placed label over one drawn before it takes a later run group") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  kvtcore::renderer::ReportRecorder reports;
  GroupScene scene(f);
  EntityRenderer& renderer = scene.renderer;
  constexpr int32_t kCenter = GroupScene::kCenter;
  // Labels of an icon over a box: 1 and 2 at one anchor, 3 far from both.
  vuvizar::labeler::PlacedLabelUpdate update;
  for (const auto& [id, dx] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, -16000}}) {
    auto* label = update.add_placed_labels();
    label->set_id(static_cast<uint64_t>(id));
    label->mutable_anchor_world_position()->set_x(kCenter + dx);
    label->mutable_anchor_world_position()->set_y(kCenter);
    auto* icon = label->add_elements();
    icon->mutable_bounds()->mutable_top_left()->set_x(-12);
    icon->mutable_bounds()->mutable_top_left()->set_y(-12);
    icon->mutable_bounds()->mutable_size()->set_x(24);
    icon->mutable_bounds()->mutable_size()->set_y(24);
    icon->mutable_icon()->add_layers()->mutable_description()->set_icon_layer_url("runs square");
    GroupScene::AddBox(label);
  }
  kvtcore::vector::PlacedLabelRenderer labels(&renderer, f.resources, scene.camera);
  labels.set_animations_enabled(false);
  labels.UpdatePlacedLabels(update);
  for (int frame = 0; frame < 4; ++frame) {
    labels.PrepareToDraw(true);
    scene.Frame();
  }
  const auto& current = labels.GetCurrentLabelMap();
  REQUIRE(current.size() == 3);
  CHECK(current.at(1)->run_group() == 0);
  CHECK(current.at(2)->run_group() == 1);
  CHECK(current.at(3)->run_group() == 0);
  // Icons 1 and 3 in a run, then boxes 1 and 3; icon 2 over box 1 after them, then box 2. In
  // one group the icons (and the boxes) would draw as one run each, icon 2 under box 1.
  CHECK(renderer.last_frame_stats().draws == 4);

  // Label 2 goes, and label 4 comes a little above label 1, over it and drawn before it: label 1
  // moves to a later group in the same frame.
  vuvizar::labeler::PlacedLabelUpdate next;
  next.add_removed_label_ids(2);
  *next.add_placed_labels() = update.placed_labels(0);
  next.mutable_placed_labels(0)->set_id(4);
  next.mutable_placed_labels(0)->mutable_anchor_world_position()->set_y(kCenter + 1300);
  // Still frames first: no element has anything left to take to the renderer.
  for (int frame = 0; frame < 2; ++frame) {
    labels.PrepareToDraw(false);
    scene.Frame();
  }
  labels.UpdatePlacedLabels(next);
  labels.PrepareToDraw(false);
  REQUIRE(current.size() == 3);
  REQUIRE(current.at(4)->ordering_y() < current.at(1)->ordering_y());
  CHECK(current.at(4)->run_group() == 0);
  CHECK(current.at(1)->run_group() == 1);
  scene.Frame();
  CHECK(renderer.last_frame_stats().draws == 4);
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

TEST_CASE("labels that tie on screen take their run groups by what they show, whatever their ids") {
  Fixture f;
  if (f.resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  // The run group of the labels at each anchor, two boxes at one screen y a fifth of a box
  // apart, with the ids `ids` in the order of the anchors.
  const auto groups = [&](std::pair<uint64_t, uint64_t> ids) {
    GroupScene scene(f);
    vuvizar::labeler::PlacedLabelUpdate update;
    for (const auto& [id, dx] : {std::pair{ids.first, 0}, std::pair{ids.second, 2560}}) {
      auto* label = update.add_placed_labels();
      label->set_id(id);
      label->mutable_anchor_world_position()->set_x(GroupScene::kCenter + dx);
      label->mutable_anchor_world_position()->set_y(GroupScene::kCenter);
      GroupScene::AddBox(label);
    }
    kvtcore::vector::PlacedLabelRenderer labels(&scene.renderer, f.resources, scene.camera);
    labels.set_animations_enabled(false);
    labels.UpdatePlacedLabels(update);
    for (int frame = 0; frame < 2; ++frame) {
      labels.PrepareToDraw(true);
      scene.Frame();
    }
    const auto& current = labels.GetCurrentLabelMap();
    REQUIRE(current.size() == 2);
    REQUIRE(current.at(ids.first)->ordering_y() == current.at(ids.second)->ordering_y());
    return std::pair{current.at(ids.first)->run_group(), current.at(ids.second)->run_group()};
  };
  const auto in_order = groups({1, 2});
  CHECK(in_order.first != in_order.second);
  CHECK(groups({2, 1}) == in_order);
  CHECK(groups({9, 4}) == in_order);
}

}  // namespace label_runs_test
