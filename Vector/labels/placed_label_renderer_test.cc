/*
 * Feeds hand-built labeler messages to a PlacedLabelRenderer, moves a manual clock, and checks the
 * alphas, bounds, entities and frame status that result. Small builders make the messages, Update
 * wraps them with one shared animation, UpdatePlacedLabels takes them in, and PrepareToDraw turns
 * them into something to measure. Fixture owns the clock, the Metal resources on a recording
 * device and a renderer without a camera; tests that measure screen positions make a renderer of
 * their own around CameraAt. Clock and camera changes show in a label after the next
 * PrepareToDraw, so tests change first, prepare, then check. Icon tests put their images in the
 * texture cache before placing the labels that use them.
 */
#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/Metal/metal_placed_icon_element.h"
#include "Vector/labels/Metal/metal_placed_text_box_element.h"
#include "Vector/labels/Metal/metal_placed_text_element.h"
#include "Vector/labels/callout_test_util.h"
#include "Vector/labels/placed_label.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/labels/render_image_label.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace placed_label_renderer_test {

using kvtcore::model::Point2D;
using kvtcore::vector::PlacedLabel;
using kvtcore::vector::PlacedLabelElementTextBox;
using kvtcore::vector::PlacedLabelRenderer;
using vuvizar::labeler::PlacedLabelUpdate;

// Stands still until a test changes `now`, which counts seconds while the messages count
// milliseconds: adding 0.2 moves a 500 ms fade on by two fifths. The renderer keeps a plain
// pointer to it, so it has to outlive the renderer.
class FakeTime : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

// Takes a corner and a size, not two corners, relative to the label's anchor: (-50, -10, 100, 20)
// covers x from -50 to 50 and y from -10 to 10.
void SetBox(vuvizar::labeler::BoundingBox2D* box, float x, float y, float w, float h) {
  box->mutable_top_left()->set_x(x);
  box->mutable_top_left()->set_y(y);
  box->mutable_size()->set_x(w);
  box->mutable_size()->set_y(h);
}

// A point label at world (x, 0) with one text box, fading with the update's animation 0.
vuvizar::labeler::PlacedLabel Label(uint64_t id, int32_t x = 0) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  label.mutable_anchor_world_position()->set_x(x);
  label.mutable_anchor_world_position()->set_y(0);
  auto* element = label.add_elements();
  // The element and the text box inside it carry bounds of their own. A test that moves the box
  // has to set both, as the splatted label test does.
  SetBox(element->mutable_bounds(), -50, -10, 100, 20);
  element->mutable_text_box()->set_fill_color(0xFFFFFFFFu);
  SetBox(element->mutable_text_box()->mutable_bounds(), -50, -10, 100, 20);
  // An index into the animations of the update that carries the label, not an animation itself.
  // The same label message can therefore fade differently when another update puts something else
  // at index 0.
  element->set_animation_index(0);
  return label;
}

// Fades in over 500 ms and out over 300 ms.
dive_raved_client::Animation Fades() {
  // Opacity values are keyframes spread evenly over the duration. With two of them the fade is a
  // straight ramp: 0.2 s into the 500 ms fade-in gives 0.4, and 0.15 s into the 300 ms fade-out
  // gives 0.5.
  dive_raved_client::Animation animation;
  auto* text = animation.mutable_text_animation();
  text->mutable_animation_in()->set_duration_ms(500);
  text->mutable_animation_in()->mutable_opacity()->add_values(0);
  text->mutable_animation_in()->mutable_opacity()->add_values(1);
  text->mutable_animation_out()->set_duration_ms(300);
  text->mutable_animation_out()->mutable_opacity()->add_values(1);
  text->mutable_animation_out()->mutable_opacity()->add_values(0);
  return animation;
}

// Puts Fades at animation index 0 even when no label is placed, which is what Label and IconLabel
// refer to. The labels come by value and are moved into the message, so a test may go on using the
// label it passed.
PlacedLabelUpdate Update(std::vector<vuvizar::labeler::PlacedLabel> labels,
                         std::vector<int64_t> removed = {}) {
  PlacedLabelUpdate update;
  for (auto& label : labels) *update.add_placed_labels() = std::move(label);
  for (int64_t id : removed) update.add_removed_label_ids(id);
  *update.add_animations() = Fades();
  return update;
}

// The cast is unchecked, so this suits only labels whose single element is a text box, as Label
// makes them. The reference lives no longer than the label; after a frame that may drop a fading
// label, look it up again.
const PlacedLabelElementTextBox& Box(const PlacedLabel& label) {
  REQUIRE(label.elements().size() == 1);
  return static_cast<const PlacedLabelElementTextBox&>(*label.elements()[0]);
}

// 1,048,576 world units on both axes, the point CameraAt looks at. At that camera's zoom one pixel
// spans 128 units, so a label at kCenter + 300 stands a little over two pixels east of the middle
// of the screen.
constexpr int32_t kCenter = 1 << 20;

// 512 x 512 pixels of one point each, a 30-degree field of view, zoom 15, looking north.
kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> CameraAt(double tilt) {
  // Both objects are born holding one reference, which the pointer adopts. Taking a further
  // reference here instead would leave the count one too high, and the object would never be
  // freed. The field of view is in radians, and so is `tilt`.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(512, 512, 1, 1), kvtcore::KVTx_base::kAdoptReference);
  const kvtcore::vector::CameraPosition position(Point2D(kCenter, kCenter), 15, tilt, 0, 0, 0,
                                                 0.5235987901687622, 0, 0);
  return kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(target, position), kvtcore::KVTx_base::kAdoptReference);
}

// Member order matters: the registry must exist before the bundle is injected, the bundle before
// the resources load images from it, and clock and resources before the renderer that uses them.
// Destruction runs the other way, so the renderer goes first.
struct Fixture {
  // The Metal resources' stroke cache loads the kit's own images.
  SRLScopedTestRegistry registry;
  // The value is never of interest; making it a member runs the injection at this point of the
  // construction, between the registry and the resources.
  const bool bundled = [] {
    InjectKVTCoreResourcesConfiguration()->setBundle(
        platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
    return true;
  }();
  FakeTime time;
  std::shared_ptr<KVTEntityResources> resources = kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kRecording);
  // Neither an entity renderer nor a camera is given, so labels build elements and animate but
  // have no screen to be measured on. Being a plain member, this renderer is not owned by a
  // shared_ptr, which matters for icon downloads.
  PlacedLabelRenderer renderer{nullptr, resources, nullptr, &time};

  // Places label 7 and lets its fade-in run 0.2 s, to an alpha of 0.4.
  const PlacedLabel& PlaceFadingIn() {
    // The first frame builds the box and starts its fade, the second samples it after the clock
    // step: 0.2 s of 0.5 s is 0.4. The map holds the label through a unique_ptr, so the returned
    // reference survives growth of the map, but not the removal of label 7.
    renderer.UpdatePlacedLabels(Update({Label(7)}));
    renderer.PrepareToDraw(false);
    time.now += 0.2;
    renderer.PrepareToDraw(false);
    return *renderer.GetCurrentLabelMap().at(7);
  }
};

TEST_CASE("an update that removes id 7 and places it again fades the old out and the new in") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  f.renderer.UpdatePlacedLabels(Update({Label(7)}));
  CHECK(f.renderer.PrepareToDraw(false) == 1);  // the box is built and fades in
  CHECK(Box(*f.renderer.GetCurrentLabelMap().at(7)).entity() != nullptr);
  f.time.now += 1;  // the first fade is over
  f.renderer.PrepareToDraw(false);
  REQUIRE_FALSE(f.renderer.GetCurrentLabelMap().at(7)->IsAnimating());

  // One update names id 7 as both removed and placed. The removal has to act on the old label
  // before the new one is stored; the other way round the label just placed would be the one taken
  // away.
  f.renderer.UpdatePlacedLabels(Update({Label(7)}, {7}));
  CHECK(f.renderer.PrepareToDraw(false) >= 1);
  const PlacedLabel& fading = *f.renderer.removing_labels().at(7);
  const PlacedLabel& fresh = *f.renderer.GetCurrentLabelMap().at(7);
  CHECK(fading.IsAnimating());
  CHECK(fresh.IsAnimating());
  CHECK(Box(fading).alpha() == 1.0f);  // the fade-out starts at its first keyframe
  CHECK(Box(fresh).alpha() == 0.0f);   // a fresh fade-in, nothing taken over
  f.time.now += 0.15;
  f.renderer.PrepareToDraw(false);
  // Both fades started in the same frame but run at their own pace: 0.15 s is half of the 300 ms
  // fade-out, leaving 0.5, and three tenths of the 500 ms fade-in, giving 0.3.
  CHECK(Box(*f.renderer.removing_labels().at(7)).alpha() == doctest::Approx(0.5f));
  CHECK(Box(*f.renderer.GetCurrentLabelMap().at(7)).alpha() == doctest::Approx(0.3f));
  f.time.now += 0.2;  // the fade-out ends in this frame; the next one lets the old label go
  f.renderer.PrepareToDraw(false);
  // At 0.35 s the 300 ms fade-out is over while the fade-in still runs. Status 3 comes from the
  // frame that lets the old label go, one frame after its fade reached the end.
  CHECK(f.renderer.PrepareToDraw(false) == 3);
  CHECK(f.renderer.removing_labels().empty());
  CHECK(f.renderer.GetCurrentLabelMap().size() == 1);
}

TEST_CASE("a replacement without transition continues the old label's running fade") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  REQUIRE(Box(f.PlaceFadingIn()).alpha() == doctest::Approx(0.4f));

  // Of another colour: a label of its own, laid out as the old one.
  vuvizar::labeler::PlacedLabel recoloured = Label(7);
  // A colour change is enough to make this a replacement rather than the same label sent again.
  // The layout stays equal, so the new element can take over the running fade of the old one.
  recoloured.mutable_elements(0)->mutable_text_box()->set_fill_color(0xFF00FF00u);
  f.renderer.UpdatePlacedLabels(Update({recoloured}));
  // The old label was removed without animation: this frame drops it.
  REQUIRE(f.renderer.removing_labels().size() == 1);
  // The message names no transition animation, so the old label does not fade. It still waits in
  // the removing map until the next frame, which is where its entities are dropped.
  CHECK_FALSE(f.renderer.removing_labels().at(7)->IsAnimating());
  CHECK(f.renderer.PrepareToDraw(false) == 3);
  CHECK(f.renderer.removing_labels().empty());
  const PlacedLabel& replacement = *f.renderer.GetCurrentLabelMap().at(7);
  CHECK(replacement.IsAnimating());
  // The clock has not moved since the old label was sampled, so a fade carried over still reads
  // 0.4. A fade that began anew would read 0, as it does when an update removes the id and places
  // it again.
  CHECK(Box(replacement).alpha() == doctest::Approx(0.4f));
}

TEST_CASE("a replacement that draws as the label does keeps the label and its entities") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  const PlacedLabel* label = &f.PlaceFadingIn();
  // Kept as a bare address for comparison. Finding the same address after the next frame shows
  // that nothing was rebuilt, not merely that the new box looks alike.
  const auto* entity = Box(*label).entity().get();
  REQUIRE(entity != nullptr);

  // The engine sends the label again with its new rank and screen bounds.
  vuvizar::labeler::PlacedLabel again = Label(7);
  again.set_rank(3);
  SetBox(again.mutable_screen_space_bounds(), 1, 2, 3, 4);
  f.renderer.UpdatePlacedLabels(Update({again}));
  CHECK(f.renderer.removing_labels().empty());
  REQUIRE(f.renderer.GetCurrentLabelMap().at(7).get() == label);
  // The label object stays, but its message is exchanged for the newer one, so rank and screen
  // bounds are current even though nothing is drawn anew.
  CHECK(label->message().rank() == 3);
  CHECK(label->message().screen_space_bounds().size().x() == 3);
  f.renderer.PrepareToDraw(false);
  CHECK(Box(*label).entity().get() == entity);
  CHECK(Box(*label).alpha() == doctest::Approx(0.4f));  // its fade goes on

  // Replacements that draw otherwise are labels of their own.
  struct Case {
    const char* what;
    std::function<void(vuvizar::labeler::PlacedLabel&)> change;
    dive_raved_client::Animation animation = Fades();
  };
  // Here the label message does not differ at all; just what index 0 stands for does. The
  // comparison must therefore look at the animation itself, since comparing indices would keep a
  // label with an outdated fade.
  dive_raved_client::Animation slower = Fades();
  slower.mutable_text_animation()->mutable_animation_in()->set_duration_ms(900);
  const Case cases[] = {
      {"another colour",
       [](auto& m) { m.mutable_elements(0)->mutable_text_box()->set_fill_color(0xFF00FF00u); }},
      {"another anchor", [](auto& m) { m.mutable_anchor_world_position()->set_x(9); }},
      {"turned", [](auto& m) { m.set_rotation_angle(30); }},
      {"another draw order", [](auto& m) { m.set_draw_order(2); }},
      {"another fade", [](auto&) {}, slower},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // From the label as it started.
    f.renderer.UpdatePlacedLabels(Update({Label(7)}));
    // Drops whatever the previous case left fading or replaced. Without this frame, id 7 could
    // still be in the removing map from the case before, and the check for it below would prove
    // nothing.
    f.renderer.PrepareToDraw(false);
    vuvizar::labeler::PlacedLabel changed = Label(7);
    c.change(changed);
    PlacedLabelUpdate update = Update({changed});
    *update.mutable_animations(0) = c.animation;
    const PlacedLabel* before = f.renderer.GetCurrentLabelMap().at(7).get();
    f.renderer.UpdatePlacedLabels(std::move(update));
    // Comparing addresses is meaningful because the old label is still alive in the removing map
    // at this point, so its memory cannot have been reused for the new one.
    CHECK(f.renderer.GetCurrentLabelMap().at(7).get() != before);
    CHECK(f.renderer.removing_labels().contains(7));
    f.renderer.PrepareToDraw(false);
  }
}

TEST_CASE("a label that leaves and comes back under new ids keeps one copy fading") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  // Label 9 stands elsewhere; 7, 8 and 10 are one label placed again under new ids.
  f.renderer.UpdatePlacedLabels(Update({Label(7), Label(9, 500)}));
  f.renderer.PrepareToDraw(false);
  // One second is longer than the 500 ms fade-in, so both labels are fully shown when they are
  // removed and their 300 ms fade-outs begin.
  f.time.now += 1;
  f.renderer.PrepareToDraw(false);
  f.renderer.UpdatePlacedLabels(Update({}, {7, 9}));
  f.renderer.PrepareToDraw(false);
  REQUIRE(f.renderer.removing_labels().size() == 2);

  // `shown` is the id of the copy now fading out. The steps add up to 0.2 s after the first
  // removal: 8 comes at 0.05 and leaves at 0.10, 10 comes at 0.15 and leaves at 0.20. That is
  // short of 300 ms, so label 9 must still be fading at the end.
  uint64_t shown = 7;
  for (const uint64_t next : {8, 10}) {
    CAPTURE(next);
    f.time.now += 0.05;
    f.renderer.UpdatePlacedLabels(Update({Label(next)}));
    f.renderer.PrepareToDraw(false);
    // Back in view: the copy fading out since it left cross-fades with the new one.
    CHECK(f.renderer.removing_labels().contains(shown));
    CHECK(Box(*f.renderer.GetCurrentLabelMap().at(next)).entity() != nullptr);
    f.time.now += 0.05;
    // Removed ids are signed in the message while placed ids are unsigned, hence the cast.
    f.renderer.UpdatePlacedLabels(Update({}, {static_cast<int64_t>(next)}));
    f.renderer.PrepareToDraw(false);
    // Out again: the older copy goes at once, the other label keeps fading.
    CHECK_FALSE(f.renderer.removing_labels().contains(shown));
    CHECK(f.renderer.removing_labels().contains(next));
    // Label 9 differs from the others in nothing but its id and anchor. That it stays shows that
    // an older copy is recognised by its position as well as its looks.
    CHECK(f.renderer.removing_labels().contains(9));
    CHECK(f.renderer.removing_labels().size() == 2);
    // The label was only 0.05 s into its fade-in, at about 0.1, when it was removed. Its fade-out
    // nevertheless begins at the animation's own first keyframe, which is 1.
    CHECK(Box(*f.renderer.removing_labels().at(next)).alpha() == 1.0f);
    shown = next;
  }
}

TEST_CASE("a frame without labels answers 0, or 2 when the view state changed") {
  PlacedLabelRenderer renderer;
  CHECK(renderer.PrepareToDraw(false) == 0);
  CHECK(renderer.PrepareToDraw(true) == 2);
  // An update with nothing in it counts as applied but leaves the frame status at 0: the counter
  // tracks calls, the status tracks changes to what is drawn.
  renderer.UpdatePlacedLabels(PlacedLabelUpdate());
  CHECK(renderer.PrepareToDraw(false) == 0);
  CHECK(renderer.update_count() == 1);
}

TEST_CASE("under GL a label builds no element yet keeps its id, position and bounds") {
  FakeTime time;
  PlacedLabelRenderer renderer(nullptr, kvt_vector_text_entities_testing::GLResources(), nullptr,
                               &time);
  auto label = Label(9, 4096);
  // A second element with bounds but no content, reaching from x 60 to 70. Joined with the text
  // box's -50 to 50 it gives the label -50 to 70, a width of 120, while y stays within the box's
  // -10 to 10.
  SetBox(label.add_elements()->mutable_bounds(), 60, -5, 10, 10);
  renderer.UpdatePlacedLabels(Update({std::move(label)}));
  CHECK(renderer.PrepareToDraw(false) == 0);
  const PlacedLabel& placed = *renderer.GetCurrentLabelMap().at(9);
  CHECK(placed.elements().empty());
  CHECK(placed.position() == Point2D(4096, 0));
  CHECK(placed.element_bounds() == kvtcore::model::Rectangle2f(-50, -10, 70, 10));
  CHECK(placed.content_width() == 120);
  // Drawing nothing, labels meet no other: one over label 9 takes no later group.
  renderer.UpdatePlacedLabels(Update({Label(11, 4096)}));
  CHECK(renderer.PrepareToDraw(true) >= 2);
  CHECK(renderer.GetCurrentLabelMap().at(9)->run_group() == 0);
  CHECK(renderer.GetCurrentLabelMap().at(11)->run_group() == 0);
  // An id that is not held is skipped without disturbing the others. Letting labels go reports 3
  // even here, where they never had anything drawn.
  renderer.UpdatePlacedLabels(Update({}, {9, 10, 11}));  // 10 was never placed
  CHECK(renderer.PrepareToDraw(false) == 3);
  CHECK(renderer.GetCurrentLabelMap().empty());
}

// A label whose message asks to move from the previous position over 400 ms.
vuvizar::labeler::PlacedLabel Moving(uint64_t id, int32_t x) {
  // Two things are needed for a movement: this request in the message, and an older label under
  // the same id that has a drawn position. Placed under a new id, the label simply appears at its
  // anchor.
  auto label = Label(id, x);
  label.mutable_maps_metadata_container()
      ->MutableExtension(dive_raved_client::MetadataExtensions::label_interactivity_metadata)
      ->mutable_translation_animation()
      ->set_apply_translation_animation(true);
  // MutableExtension returns the same stored sub-message each time, so this adds the duration to
  // the request made just above and does not replace it.
  label.mutable_maps_metadata_container()
      ->MutableExtension(dive_raved_client::MetadataExtensions::label_interactivity_metadata)
      ->mutable_translation_animation()
      ->set_animation_duration_ms(400);
  return label;
}

vuvizar::labeler::PlacedLabel LineLabel(uint64_t id) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  auto* line = label.mutable_anchor_line_position();
  // Values come as flat x, y, z triples, so these six are the two points (0, 0) and (1000, 0).
  // Movement paths order their triples differently: there the second value is the one left out.
  for (int32_t v : {0, 0, 0, 1000, 0, 0}) line->add_truncated_world_points(v);
  line->set_screen_line_fraction(0.5f);
  return label;
}

TEST_CASE("a replaced line label hands over no position: its replacement does not fly in") {
  FakeTime time;
  PlacedLabelRenderer renderer(nullptr, kvt_vector_text_entities_testing::GLResources(), nullptr,
                               &time);
  // doctest runs the whole test body once for each subcase, so both start with a new renderer and
  // a new clock, and neither sees the other's labels.
  SUBCASE("from a line label: no movement, drawn at its anchor") {
    renderer.UpdatePlacedLabels(Update({LineLabel(7)}));
    renderer.PrepareToDraw(false);
    REQUIRE(renderer.GetCurrentLabelMap().at(7)->is_line_label());
    renderer.UpdatePlacedLabels(Update({Moving(7, 5000)}));
    renderer.PrepareToDraw(false);
    const PlacedLabel& label = *renderer.GetCurrentLabelMap().at(7);
    CHECK(label.translation() == nullptr);
    CHECK(label.position() == Point2D(5000, 0));
  }
  SUBCASE("from a point label: moves from where the old one was drawn") {
    renderer.UpdatePlacedLabels(Update({Label(7, 1000)}));
    renderer.PrepareToDraw(false);
    renderer.UpdatePlacedLabels(Update({Moving(7, 5000)}));
    renderer.PrepareToDraw(false);
    const PlacedLabel& label = *renderer.GetCurrentLabelMap().at(7);
    REQUIRE(label.translation() != nullptr);
    // The movement starts where the old label was drawn, so in its first frame the label is still
    // at 1000 although its anchor is already 5000.
    CHECK(label.position() == Point2D(1000, 0));
    time.now += 0.2;  // half-way, eased
    renderer.PrepareToDraw(false);
    // 0.2 s is half of the 400 ms movement. The easing passes through one half there, giving 1000
    // + 0.5 * 4000 = 3000.
    CHECK(renderer.GetCurrentLabelMap().at(7)->position() == Point2D(3000, 0));
  }
}

TEST_CASE("movement paths need whole (x, y, z) triples of at least four values") {
  // Each refusal has its own reason: five values do not divide into triples, while three make a
  // whole triple but just one point, which is no path. In the accepted row, the first and third
  // value of each triple become x and y, so (1, 2, 3) turns into the point (1, 3).
  const struct {
    std::vector<int32_t> values;
    std::optional<std::vector<Point2D>> path;
  } cases[] = {
      {{1, 2, 3, 4, 5}, std::nullopt},
      {{1, 2, 3}, std::nullopt},
      {{}, std::nullopt},
      {{1, 2, 3, 4, 5, 6}, std::vector<Point2D>{{1, 3}, {4, 6}}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.values.size());
    CHECK(kvtcore::vector::UnpackTranslationPath(c.values) == c.path);
  }
}

TEST_CASE("perspective scale: grows nearer than the target up to twice, 1 without a depth") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale is target / depth with a ceiling of 2: 100 / 200 gives 0.5 and 100 / 50 exactly 2,
  // while 100 / 25 would give 4 and is held at 2. A zero depth or a NaN on either side gives 1, so
  // neither an infinite nor an undefined size reaches the drawing.
  const struct {
    float target, depth, scale;
  } cases[] = {{100, 25, 2.0f},  // a quarter of the distance: capped, not 4
               {100, 50, 2.0f},  {100, 200, 0.5f}, {100, 0, 1.0f},
               {100, nan, 1.0f}, {nan, 10, 1.0f}};
  for (const auto& c : cases) {
    CAPTURE(c.depth);
    CHECK(kvtcore::vector::PerspectiveScaleAtDepth(c.target, c.depth) == c.scale);
  }
}

TEST_CASE("bad label input takes fallbacks") {
  auto label = Label(3);
  // The update carries a single animation, at index 0, so 5 points past the end of the list. The
  // label is then placed without a fade.
  label.mutable_elements(0)->set_animation_index(5);  // no such animation
  label.mutable_anchor_world_position()->set_x(std::numeric_limits<double>::quiet_NaN());
  label.mutable_anchor_world_position()->set_y(1e300);
  label.set_transition_animation_index(9);  // no such transition
  Fixture f;
  REQUIRE(f.resources != nullptr);
  f.renderer.UpdatePlacedLabels(Update({std::move(label), LineLabel(4)}));
  f.renderer.PrepareToDraw(false);
  const PlacedLabel& placed = *f.renderer.GetCurrentLabelMap().at(3);
  // NaN becomes 0 and 1e300 is held at the largest 32-bit value. Both have to be caught before the
  // conversion, because in C++ converting a double that does not fit into an integer is undefined
  // behaviour.
  CHECK(placed.position() == Point2D(0, 2147483647));
  CHECK_FALSE(placed.IsAnimating());  // no fade to run
  auto short_line = LineLabel(5);
  short_line.mutable_anchor_line_position()->clear_truncated_world_points();
  // A single value cannot form a point. The label is kept all the same, with a line that exists
  // and has no vertices, so code reading line() gets an object and not null.
  short_line.mutable_anchor_line_position()->add_truncated_world_points(1);
  f.renderer.UpdatePlacedLabels(Update({std::move(short_line)}));
  CHECK(f.renderer.PrepareToDraw(false) == 0);
  CHECK(f.renderer.GetCurrentLabelMap().at(5)->line()->numberOfVertices() == 0);
}

// A point label with one icon of the given layer URLs.
vuvizar::labeler::PlacedLabel IconLabel(uint64_t id, const std::vector<std::string>& urls) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  label.mutable_anchor_world_position()->set_x(0);
  label.mutable_anchor_world_position()->set_y(0);
  auto* element = label.add_elements();
  SetBox(element->mutable_bounds(), -12, -12, 24, 24);
  for (const std::string& url : urls) {
    // The URL doubles as the key in the icon texture cache, which is why the tests can use short
    // names such as "label/square" for images they put there themselves. The order of the URLs is
    // the order of the layers.
    element->mutable_icon()->add_layers()->mutable_description()->set_icon_layer_url(url);
  }
  element->set_animation_index(0);
  return label;
}

// Gives access to the per-layer values the icon is drawn with. It fails the test when the icon has
// no entity, so call it for icons whose layers have all arrived, and after the frame whose values
// are wanted.
std::shared_ptr<kvtcore::vector::LayeredSpriteUniformState> Layers(const PlacedLabel& label) {
  REQUIRE(label.elements().size() == 1);
  const auto& icon =
      static_cast<const kvtcore::vector::PlacedLabelElementIcon&>(*label.elements()[0]);
  REQUIRE(icon.entity() != nullptr);
  return std::static_pointer_cast<kvtcore::vector::LayeredSpriteUniformState>(
      icon.entity()->UniformState(kvtcore::vector::PlacedLabelElementIcon::kPass));
}

struct IconFixture : Fixture {
  // Runs after Fixture's members are built, so the cache it fills is the one the renderer reads
  // from. The two images differ in size, 24 and 8 pixels, so that a test can tell which of them
  // set the size of the whole icon.
  IconFixture() {
    auto* cache = resources->sharedResources()->metalVectorResources()->iconTextureCache();
    cache->AddElementForKey("label/square", 1, kvt_atlas_test::SolidImage(24, 24, 200, 0, 0), false,
                            1);
    cache->AddElementForKey("label/badge", 1, kvt_atlas_test::SolidImage(8, 8, 0, 200, 0), false,
                            1);
  }
};

TEST_CASE("an icon draws as one layered sprite once every layer is in the cache") {
  IconFixture f;
  f.renderer.UpdatePlacedLabels(Update({IconLabel(1, {"label/square", "label/badge"}),
                                        IconLabel(2, {"label/square", "label/missing"})}));
  f.renderer.PrepareToDraw(false);
  const auto layers = Layers(*f.renderer.GetCurrentLabelMap().at(1));
  CHECK(layers->layer_count() == 2);
  // The largest layer sets the size: 24 by 24 from the square, not the badge's 8 by 8.
  CHECK(layers->max_layer_size == kvtcore::math::Vector2f{24, 24});
  const PlacedLabel& waiting = *f.renderer.GetCurrentLabelMap().at(2);
  CHECK(static_cast<const kvtcore::vector::PlacedLabelElementIcon&>(*waiting.elements()[0])
            .entity() == nullptr);
  // One missing layer holds back the whole icon, though its other layer is there. This renderer
  // has no resource manager to fetch the image from, and the element does not ask to be prepared
  // again in every frame.
  CHECK_FALSE(waiting.elements()[0]->NeedsUpdate());
}

TEST_CASE("an icon waiting for a download draws once its image arrives; late images to the gone "
          "are dropped") {
  IconFixture f;
  const std::string pin = "https://icons.test/pin.png";
  const std::string broken = "https://icons.test/broken.png";
  // Serves the pin image alone. The broken address is never given one, so its download ends in
  // failure.
  auto manager = std::make_shared<KVTInProcessResourceManager>();
  manager->Serve(pin, kvt_icon_test_images::Solid(6, 6, {0, 0, 200, 255}));
  // Has to be owned by a shared_ptr: a download holds a weak pointer to its renderer, and one can
  // be obtained only from an object that is shared. The fixture's own renderer would not do here.
  auto renderer =
      std::make_shared<PlacedLabelRenderer>(nullptr, f.resources, nullptr, &f.time, manager);
  // A second renderer that is gone before its image arrives.
  auto gone =
      std::make_shared<PlacedLabelRenderer>(nullptr, f.resources, nullptr, &f.time, manager);
  renderer->UpdatePlacedLabels(
      Update({IconLabel(1, {"label/square", pin}), IconLabel(2, {pin}), IconLabel(3, {broken})}));
  gone->UpdatePlacedLabels(Update({IconLabel(1, {pin})}));
  renderer->PrepareToDraw(false);
  // The reference into label 1 is used across several frames below. That works because no later
  // update in this test names id 1, so its label and elements stay where they are.
  const auto& waiting = *renderer->GetCurrentLabelMap().at(1)->elements()[0];
  CHECK_FALSE(waiting.NeedsUpdate());
  CHECK(renderer->HasLabelsWaitingForImages());
  // Label 2 leaves before its image comes: the image is not handed to it.
  renderer->UpdatePlacedLabels(Update({}, {2}));
  // Both the removal of label 2 and this reset come before Complete, so that images arrive for a
  // label no longer placed and for a renderer that no longer exists. Label 1 must get its image
  // regardless.
  gone.reset();
  manager->Complete();
  // Images are handed over on the rendering thread, here the one running the test, so its run loop
  // has to turn for them to arrive. The deadline makes a lost image fail the test instead of
  // hanging it.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return waiting.NeedsUpdate(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  // Arrival just marks the element as needing an update. The layered sprite is made in this frame,
  // so reading the layers any earlier would find no entity.
  renderer->PrepareToDraw(false);
  const auto layers = Layers(*renderer->GetCurrentLabelMap().at(1));
  CHECK(layers->layer_count() == 2);
  CHECK(layers->max_layer_size == kvtcore::math::Vector2f{24, 24});
  // A download that failed leaves its icon undrawn, and its label no longer waits: the map
  // can settle without it.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return !renderer->HasLabelsWaitingForImages(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  const auto& failed = static_cast<const kvtcore::vector::PlacedLabelElementIcon&>(
      *renderer->GetCurrentLabelMap().at(3)->elements()[0]);
  CHECK(failed.entity() == nullptr);
  // After a failure the element does not ask for another update, so the frames that follow do not
  // try the same download again.
  CHECK_FALSE(failed.NeedsUpdate());
}

TEST_CASE("a staggered removal hides layer 0 at once and layer 1 after its 100 ms delay") {
  IconFixture f;
  f.renderer.UpdatePlacedLabels(Update({IconLabel(7, {"label/square", "label/badge"})}));
  f.renderer.PrepareToDraw(false);
  f.time.now += 1;
  f.renderer.PrepareToDraw(false);

  auto update = Update({IconLabel(7, {"label/square", "label/badge"})});
  // Indexes the transition animations, a list separate from the fades. The label is otherwise the
  // same as before; naming a transition is enough to make it a replacement that animates the old
  // one out.
  update.mutable_placed_labels(0)->set_transition_animation_index(0);
  auto* icon = update.add_transition_animations()->mutable_icon_animation();
  for (int i = 0; i < 2; ++i) {
    auto* layer = icon->add_source_layer_transition();
    layer->set_duration_ms(300);
    // Opacity is 1 from start to end, so the transition itself hides nothing. When a layer
    // disappears it can be put down to its cut-over time alone.
    layer->mutable_opacity()->add_values(1);
    layer->mutable_opacity()->add_values(1);
  }
  // One entry per layer, counted from the start of the transition: layer 0 is cut at 0 ms, layer 1
  // at 100 ms.
  icon->add_cut_over_time_ms(0);
  icon->add_cut_over_time_ms(100);
  f.renderer.UpdatePlacedLabels(std::move(update));
  f.renderer.PrepareToDraw(false);
  const PlacedLabel& old = *f.renderer.removing_labels().at(7);
  REQUIRE(old.IsAnimating());
  CHECK(Layers(old)->layer_uniforms[0].alpha == 0);
  CHECK(Layers(old)->layer_uniforms[1].alpha == 1);
  f.time.now += 0.05;
  f.renderer.PrepareToDraw(false);
  CHECK(Layers(old)->layer_uniforms[1].alpha == 1);
  // Now 150 ms in: past layer 1's cut at 100 ms, where the 50 ms checked before was not. The
  // transition lasts 300 ms, so the old label is still held and the reference to it is still good.
  f.time.now += 0.1;
  f.renderer.PrepareToDraw(false);
  CHECK(Layers(old)->layer_uniforms[1].alpha == 0);
}

TEST_CASE("a layer rotation of a quarter turn turns the layer by -pi/2") {
  IconFixture f;
  auto update = Update({IconLabel(3, {"label/square", "label/badge"})});
  auto* in = update.mutable_animations(0)->mutable_icon_animation()->add_animations_in();
  in->set_duration_ms(200);
  // Rotation is given in whole turns. Two equal keyframes hold it at a quarter turn throughout, so
  // the first frame already shows it: 0.25 * 2 * pi is 1.5708, with the sign reversed for drawing.
  in->mutable_rotation()->add_values(0.25f);
  in->mutable_rotation()->add_values(0.25f);
  f.renderer.UpdatePlacedLabels(std::move(update));
  f.renderer.PrepareToDraw(false);
  const auto layers = Layers(*f.renderer.GetCurrentLabelMap().at(3));
  CHECK(layers->rotations[0] == doctest::Approx(-1.5707963f));
  // Animations are matched to layers by position. Only one was added, so the second layer has none
  // and stays unturned.
  CHECK(layers->rotations[1] == 0);
  CHECK(layers->offsets[0] == kvtcore::math::Vector2f{0, 0});
}

TEST_CASE("nine-patch icons are told by their first layer's key or stretched size") {
  const struct {
    const char* url;
    bool stretched, nine;
  } cases[] = {{"shield.9.png", false, true},
               {"a.9.png/variant", false, true},
               {"plain.png", true, true},
               {"plain.png", false, false}};
  for (const auto& c : cases) {
    CAPTURE(c.url);
    vuvizar::labeler::PlacedElement element;
    auto* layer = element.mutable_icon()->add_layers();
    layer->mutable_description()->set_icon_layer_url(c.url);
    // Reaching for the mutable sub-message is enough to mark it as present. It is the presence
    // that counts, not any value in it. The key needs ".9.png" somewhere, not necessarily at its
    // end, as "a.9.png/variant" shows.
    if (c.stretched) layer->mutable_stretched_nine_patch();
    CHECK(kvtcore::vector::IsNinePatch(element) == c.nine);
  }
  CHECK_FALSE(kvtcore::vector::IsNinePatch(vuvizar::labeler::PlacedElement()));
}

TEST_CASE("a text's fade scales its colours' own alpha") {
  // Only the top byte changes: 0x80 is 128, and half of it is 64, or 0x40, while red, green and
  // blue keep their values. Alphas above 1 count as 1, and NaN counts as 0, so a broken fade hides
  // the text.
  const struct {
    uint32_t argb;
    float alpha;
    uint32_t faded;
  } cases[] = {{0x80FF0000u, 0.5f, 0x40FF0000u},
               {0xFF102030u, 1.0f, 0xFF102030u},
               {0xFF102030u, 0.0f, 0x00102030u},
               {0xFF102030u, 2.0f, 0xFF102030u},  // clamped
               {0xFF102030u, std::numeric_limits<float>::quiet_NaN(), 0x00102030u}};
  for (const auto& c : cases) {
    CAPTURE(c.alpha);
    CHECK(kvtcore::vector::FadedColor(c.argb, c.alpha) == c.faded);
  }
}

TEST_CASE("a placed text builds its styled group and writes its fading colours as styles") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  vuvizar::labeler::PlacedLabel label;
  label.set_id(4);
  label.mutable_anchor_world_position()->set_x(0);
  label.mutable_anchor_world_position()->set_y(0);
  auto* element = label.add_elements();
  SetBox(element->mutable_bounds(), 0, 0, 60, 20);
  auto* text = element->mutable_text();
  text->mutable_text_description()->set_text("Quay 7");
  text->mutable_text_description()->set_font_size(14);
  text->set_color(0x80FF0000u);
  text->set_outline_color(0xFFFFFFFFu);
  element->set_animation_index(0);
  f.renderer.UpdatePlacedLabels(Update({std::move(label)}));
  f.renderer.PrepareToDraw(false);
  f.time.now += 0.25;  // half of the 500 ms fade-in
  f.renderer.PrepareToDraw(false);
  const PlacedLabel& placed = *f.renderer.GetCurrentLabelMap().at(4);
  REQUIRE(placed.elements().size() == 1);
  const auto& element_text =
      static_cast<const kvtcore::vector::PlacedLabelElementText&>(*placed.elements()[0]);
  CHECK(element_text.DebugString() == "Quay 7");
  CHECK(element_text.alpha() == doctest::Approx(0.5f));
  REQUIRE(element_text.text_group() != nullptr);
  const auto& styles = element_text.text_group()->style_uniform();
  REQUIRE(styles != nullptr);
  // Fill 0x80FF0000 at half its fade: alpha 64, premultiplied.
  const auto fill = styles->Style(1);
  CHECK(fill.alpha == 64);
  // Premultiplied means red is scaled by the alpha as well: 255 * 64 / 255 is 64. The packed
  // colour from FadedColor, by contrast, keeps its full red.
  CHECK(fill.red == 64);
  // Style 0 is the outline and style 1 the fill. The outline's 255 at half fade is 127.5, stored
  // as 127.
  CHECK(styles->Style(0).alpha == 127);
}

TEST_CASE("a new label is placed on screen on its first draw, also at the scale it starts with") {
  Fixture f;
  // One pixel a point, looking straight down: the label's scale stays at 1.
  const auto camera = CameraAt(0);
  PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
  auto label = Label(1, kCenter + 300);
  label.mutable_anchor_world_position()->set_y(kCenter);
  renderer.UpdatePlacedLabels(Update({label}));
  renderer.PrepareToDraw(false);
  const PlacedLabel& placed = *renderer.GetCurrentLabelMap().at(1);
  // The scale never departs from its starting value here, so a label that computed its bounds only
  // upon a change of scale would still have none after this frame.
  REQUIRE(placed.scale() == 1);
  const auto anchor = camera->GetScreenCoordinatesPx(Point2D(kCenter + 300, kCenter));
  const auto& bounds = placed.screen_bounds();
  CHECK(bounds.min_point().x == doctest::Approx(anchor.x - 50));
  CHECK(bounds.max_point().x == doctest::Approx(anchor.x + 50));
  CHECK(bounds.min_point().y == doctest::Approx(anchor.y - 10));
  CHECK(bounds.max_point().y == doctest::Approx(anchor.y + 10));
}

TEST_CASE("a label not placed yet tells the bounds it would take; a placed one its own") {
  Fixture f;
  const auto camera = CameraAt(0);
  auto message = Label(1, kCenter + 300);
  message.mutable_anchor_world_position()->set_y(kCenter);
  // Made directly, without a renderer, so that the label can be asked for its bounds before any
  // frame has placed it.
  PlacedLabel label(message, 1, 1, false, nullptr, {}, f.resources);
  const kvtcore::model::Rectangle2f before = label.GetBoundingBox(*camera, 0);
  label.PrepareToDraw(camera.get(), false, nullptr, nullptr, &f.time, 0);
  // An exact comparison: the bounds told in advance and those of the real placement have to agree
  // to the last bit, not just closely.
  CHECK(before == label.screen_bounds());
  CHECK(before.max_point().x - before.min_point().x == doctest::Approx(100));

  // Once placed it keeps the bounds of its placement, whatever the camera does next.
  camera->SetCameraPosition(kvtcore::vector::CameraPosition(Point2D(kCenter + 500, kCenter), 15, 0,
                                                            0, 0, 0, 0.5235987901687622, 0, 0));
  // The camera moved but no frame was prepared since, so the label still answers from its last
  // placement.
  CHECK(label.GetBoundingBox(*camera, 0) == before);
  // A line label not placed yet has none.
  PlacedLabel line(LineLabel(2), 1, 1, false, nullptr, {}, f.resources);
  CHECK(line.GetBoundingBox(*camera, 0) == kvtcore::model::Rectangle2f());
}

TEST_CASE("a label's movement path is its message's traversal, unpacked") {
  auto message = Moving(3, 100);
  PlacedLabel plain(message, 1, 1, false, nullptr, {},
                    kvt_vector_text_entities_testing::GLResources());
  CHECK_FALSE(plain.GetAnimationPolyline().has_value());
  auto* traversal =
      message.mutable_maps_metadata_container()
          ->MutableExtension(dive_raved_client::MetadataExtensions::label_interactivity_metadata)
          ->mutable_translation_animation()
          ->mutable_polyline_traversal();
  // Again triples whose middle value is left out: the 7s vanish, and the path runs from (0, 0) to
  // (100, 50).
  for (int32_t v : {0, 7, 0, 100, 7, 50}) traversal->add_vertices(v);
  PlacedLabel moving(message, 1, 1, false, nullptr, {},
                     kvt_vector_text_entities_testing::GLResources());
  CHECK(moving.GetAnimationPolyline() == std::vector<Point2D>{{0, 0}, {100, 50}});
}

TEST_CASE("a line label's text runs along the part of its screen line it covers, bending with it") {
  Fixture f;
  const auto camera = CameraAt(0);
  PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
  // A right angle: east to the centre, then on along y; the text's middle sits on the corner.
  // Each leg is about 62 pixels long on screen, longer than half the text.
  const std::vector<Point2D> world{Point2D(kCenter - 8000, kCenter), Point2D(kCenter, kCenter),
                                   Point2D(kCenter, kCenter + 8000)};
  vuvizar::labeler::PlacedLabel label;
  label.set_id(9);
  auto* line = label.mutable_anchor_line_position();
  for (const Point2D& p : world) {
    for (int32_t v : {p.x(), p.y(), 0}) line->add_truncated_world_points(v);
  }
  // The two legs are equally long, 8000 units or 62.5 pixels each, so the half-way point of the
  // line is the corner itself.
  line->set_screen_line_fraction(0.5f);
  auto* element = label.add_elements();
  SetBox(element->mutable_bounds(), -30, -10, 60, 20);
  element->mutable_text()->mutable_text_description()->set_text("Quay 7");
  element->mutable_text()->mutable_text_description()->set_font_size(14);
  element->mutable_text()->set_color(0xFF000000u);
  renderer.UpdatePlacedLabels(Update({std::move(label)}));
  renderer.PrepareToDraw(false);

  const PlacedLabel& placed = *renderer.GetCurrentLabelMap().at(9);
  REQUIRE(placed.elements().size() == 1);
  const auto& text =
      static_cast<const kvtcore::vector::PlacedLabelElementText&>(*placed.elements()[0]);
  REQUIRE(text.text_group() != nullptr);
  REQUIRE(text.text_group()->texts().size() == 1);
  // The baseline is laid out from its start, which the text's entities are moved to.
  const kvtcore::math::Vector2f origin = text.baseline_origin();
  // The points are relative to the baseline's origin. Adding the origin gives screen positions
  // that can be compared with the camera's.
  std::vector<kvtcore::math::Vector2f> baseline = text.text_group()->texts()[0]->baseline_points();
  for (auto& point : baseline) point = {point.x + origin.x, point.y + origin.y};
  const auto corner = camera->GetScreenCoordinatesPx(world[1]);
  const auto west = camera->GetScreenCoordinatesPx(world[0]);
  const auto south = camera->GetScreenCoordinatesPx(world[2]);
  // Start, corner and end. A text laid straight across the corner would need two points, so the
  // third shows that the baseline bends.
  REQUIRE(baseline.size() == 3);
  // Screen pixels with y turned up: half the text's scaled width either side of the corner,
  // along each leg.
  CHECK(baseline[1].x == doctest::Approx(corner.x));
  CHECK(baseline[1].y == doctest::Approx(-corner.y));
  // Walks the given number of pixels from one screen point towards another, then turns y upwards:
  // the camera counts y down the screen, the baseline counts it up.
  const auto along = [](auto from, auto to, float pixels) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return kvtcore::math::Vector2f{from.x + dx / length * pixels, -(from.y + dy / length * pixels)};
  };
  // The element is 60 wide and centred on its anchor, so 30 lie on each side, times the label's
  // scale. That is less than a leg, so each end of the text falls on its own leg.
  const float half = 30 * placed.scale();
  const auto start = along(corner, west, half);
  const auto end = along(corner, south, half);
  CHECK(baseline[0].x == doctest::Approx(start.x).epsilon(1e-3));
  CHECK(baseline[0].y == doctest::Approx(start.y).epsilon(1e-3));
  CHECK(baseline[2].x == doctest::Approx(end.x).epsilon(1e-3));
  CHECK(baseline[2].y == doctest::Approx(end.y).epsilon(1e-3));
  // The line runs through the rectangle's centre: a text whose baseline is at the rectangle's
  // top (vertical offset 0) sits half the 20-pixel height off the line, at text scale 1.
  CHECK(text.text_group()->texts()[0]->baseline_offset() == doctest::Approx(10));

  // A pan moves the line on screen: the text's entities move with it, and its layout (the
  // baseline from its origin, and so the glyphs' vertices) stays as it was.
  const std::vector<kvtcore::math::Vector2f> laid = text.text_group()->texts()[0]->baseline_points();
  camera->SetCameraPosition(kvtcore::vector::CameraPosition(Point2D(kCenter + 333, kCenter + 77),
                                                            15, 0, 0, 0, 0, 0.5235987901687622, 0,
                                                            0));
  // The pan differs on both axes, 333 and 77 units, so the origin has to move in x and in y. The
  // points are then compared exactly: even a layout redone with tiny rounding differences would
  // count as a change.
  renderer.PrepareToDraw(true);
  CHECK(text.baseline_origin().x != doctest::Approx(origin.x));
  CHECK(text.baseline_origin().y != doctest::Approx(origin.y));
  CHECK(text.text_group()->texts()[0]->baseline_points() == laid);
}

// A callout's feature: stands for the callout, as the labeling bridge's callout features do.
class CalloutFeature : public kvtcore::vector::LabelableFeature {
 public:
  explicit CalloutFeature(std::shared_ptr<KVTCallout> callout) : callout_(std::move(callout)) {}
  // The image label knows its callout only through this object, so the model that names the
  // vehicle is reached from here. The shared pointer keeps the callout alive for as long as the
  // feature is held.
  std::shared_ptr<platform::foundation::Object> feature() const override { return callout_; }

 private:
  std::shared_ptr<KVTCallout> callout_;
};

TEST_CASE("a callout of a transit vehicle moves to where that vehicle's point label is drawn") {
  using kvt_callout_test::kCenter;
  // The first case below is the one that moves. The others each take away one condition: a
  // different token, a callout without a vehicle, a label without vehicle metadata, and a matching
  // label that lies on a line and so has no single point to move to.
  struct Case {
    const char* callout_vehicle;  // null: the callout's model names none
    const char* label_vehicle;    // null: the label has no vehicle metadata
    bool line_label;
    bool moves;
  };
  for (const Case c : {Case{"bus 7", "bus 7", false, true}, Case{"bus 7", "tram 2", false, false},
                       Case{nullptr, "bus 7", false, false}, Case{"bus 7", nullptr, false, false},
                       Case{"bus 7", "bus 7", true, false}}) {
    CAPTURE(c.callout_vehicle);
    CAPTURE(c.label_vehicle);
    CAPTURE(c.line_label);
    Fixture f;
    const auto camera = kvt_callout_test::MakeCamera();
    PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
    auto model = std::make_shared<kvt_callout_test::TestModel>();
    if (c.callout_vehicle != nullptr) model->vehicle = c.callout_vehicle;
    const auto callout =
        KVTCallout::initWithContentSource(std::make_shared<kvt_callout_test::TestContentSource>(),
                                          kvt_callout_test::MakeStrategy(), model);
    const auto label = kvtcore::vector::RenderImageLabel::CreateLabel(
        std::make_shared<CalloutFeature>(callout), camera.get(), f.resources);
    kvtcore::model::AbsolutePosition start;
    start.position = Point2D(kCenter, kCenter);
    label->set_ground_position(start);
    renderer.AddCallouts({label});

    // Stands away from the callout on both axes, by 300 and 200, so a move that took over only one
    // coordinate would be noticed.
    auto bus = c.line_label ? LineLabel(1) : Label(1, kCenter + 300);
    if (!c.line_label) bus.mutable_anchor_world_position()->set_y(kCenter + 200);
    if (c.label_vehicle != nullptr) {
      bus.mutable_maps_metadata_container()
          ->MutableExtension(dive_raved_client::MetadataExtensions::transit_vehicle_metadata)
          ->set_vehicle_token(c.label_vehicle);
    }
    renderer.UpdatePlacedLabels(Update({bus}));
    // One frame is enough: placed labels are prepared before the callouts, so the callout gets the
    // vehicle's position from this frame and not the one before.
    renderer.PrepareToDraw(false);
    REQUIRE(renderer.GetCurrentLabelMap().at(1)->is_line_label() == c.line_label);
    const Point2D expected = c.moves ? Point2D(kCenter + 300, kCenter + 200) : start.position;
    CHECK(label->ground_position().position == expected);
  }
}

namespace splatted {

TEST_CASE("a label laid on the ground is placed around the camera's target, a pixel at its "
          "distance a unit, turned clockwise by its rotation") {
  // Expected values worked out independently in double precision (python3) from the camera's
  // eye height and the model size of a pixel at the target's distance.
  struct Case {
    double tilt;
    int32_t dx, dy;
    std::optional<float> rotation;
    float m00, m10, m01, tx, ty;
  };
  // Untilted, a pixel is 2 * tan(15 degrees) / 512 = 0.00104668, and 300 units are 300 / 128
  // pixels, hence 0.00245315. At tilt 0.5 the figures grow by 1 / cos(0.5) = 1.1395, since the
  // target is farther away compared with the eye's height.
  const Case cases[] = {
      {0, 300, -200, std::nullopt, 0.00104667656f, 0, 0, 0.0024531482f, -0.00163543213f},
      // One world away is the same place: the short way round is 100 units west.
      {0, (1 << 30) - 100, 0, std::nullopt, 0.00104667656f, 0, 0, -0.000817716065f, 0},
      {0, 0, 0, 90.0f, 0, -0.00104667656f, 0.00104667656f, 0, 0},
      {0.5, 300, -200, 30.0f, 0.00103289255f, -0.000596340794f, 0.000596340794f, 0.00279534747f,
       -0.00186356498f},
  };
  for (const Case& c : cases) {
    CAPTURE(c.tilt);
    CAPTURE(c.dx);
    const auto camera = CameraAt(c.tilt);
    const auto m = kvtcore::vector::SplattedLabelTransform(
        *camera, Point2D(kCenter + c.dx, kCenter + c.dy), c.rotation);
    // A fixed tolerance, because the values are around a thousandth and some are zero. doctest's
    // Approx adds 1 to the magnitude before scaling its slack, which would allow about 1.2e-5
    // here, more than one percent of a pixel's size.
    const auto near = [](float got, float want) { return std::abs(got - want) < 2e-7f; };
    CHECK(near(m(0, 0), c.m00));
    CHECK(near(m(1, 0), c.m10));
    CHECK(near(m(0, 1), c.m01));
    CHECK(near(m(1, 1), c.m00));
    // The third axis is scaled by the length of the first column, so the scale is the same in all
    // directions and a rotation does not alter it.
    CHECK(near(m(2, 2), std::hypot(c.m00, c.m10)));
    CHECK(near(m(0, 3), c.tx));
    CHECK(near(m(1, 3), c.ty));
    CHECK(m(2, 3) == 0);
  }
}

TEST_CASE("a splatted label draws in the world where its ground bounds lie on screen") {
  Fixture f;
  const auto camera = CameraAt(0.5);
  PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
  const Point2D at(kCenter + 300, kCenter + 400);
  auto label = Label(1);
  label.mutable_anchor_world_position()->set_x(at.x());
  label.mutable_anchor_world_position()->set_y(at.y());
  // The box lies east of its anchor, so a turn the wrong way moves its bounds.
  SetBox(label.mutable_elements(0)->mutable_bounds(), 0, -10, 100, 20);
  SetBox(label.mutable_elements(0)->mutable_text_box()->mutable_bounds(), 0, -10, 100, 20);
  label.set_rotation_angle(30);
  label.set_is_splatted(true);
  renderer.UpdatePlacedLabels(Update({label}));
  renderer.PrepareToDraw(false);
  const PlacedLabel& placed = *renderer.GetCurrentLabelMap().at(1);
  const float k = placed.scale();
  // The element's bounds times the label's scale, as a minimum and a maximum corner, since that is
  // how the label's size reaches the ground.
  const kvtcore::model::Rectangle2f b({0, -10 * k}, {100 * k, 10 * k});
  const auto want = kvtcore::vector::CalculateBoundsForSplattedLabel(at, 30, *camera, b);
  REQUIRE(want.has_value());
  const auto& bounds = placed.screen_bounds();
  CHECK(bounds.min_point().x == doctest::Approx(want->min_point().x));
  CHECK(bounds.max_point().x == doctest::Approx(want->max_point().x));
  CHECK(bounds.min_point().y == doctest::Approx(want->min_point().y));
  CHECK(bounds.max_point().y == doctest::Approx(want->max_point().y));

  // The box's corners, drawn through the camera, land on those bounds (the ground corners are
  // whole world units, hence the pixel of slack).
  const auto& entity = Box(placed).entity();
  REQUIRE(entity != nullptr);
  CHECK_FALSE(entity->DrawsInScreenPlane());
  // Takes the box's own coordinates through the world and the camera to pixels, so the drawn
  // corners can be held against bounds that were worked out separately.
  const auto mvp = camera->viewport() * camera->ComputeMVP(entity->Transform());
  float low_x = 1e9f, high_x = -1e9f, low_y = 1e9f, high_y = -1e9f;
  for (const float x : {0.0f, 100 * k}) {
    for (const float y : {-10 * k, 10 * k}) {
      // The element's y runs downwards and the entity's upwards, hence the minus. Dividing by w
      // afterwards gives the perspective; it holds because all four corners lie in front of the
      // eye.
      const auto p = mvp * kvtcore::math::Vector4f{x, -y, 0, 1};
      low_x = std::min(low_x, p.x / p.w), high_x = std::max(high_x, p.x / p.w);
      low_y = std::min(low_y, p.y / p.w), high_y = std::max(high_y, p.y / p.w);
    }
  }
  CHECK(std::abs(low_x - want->min_point().x) < 1);
  CHECK(std::abs(high_x - want->max_point().x) < 1);
  CHECK(std::abs(low_y - want->min_point().y) < 1);
  CHECK(std::abs(high_y - want->max_point().y) < 1);
}

TEST_CASE("a splatted label whose ground corners go behind the eye keeps its last screen bounds") {
  Fixture f;
  const auto camera = CameraAt(0);
  PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
  // Far south of the target: in view from straight above, behind the eye once tilted north.
  const Point2D at(kCenter, kCenter - 50000000);
  auto label = Label(1);
  label.mutable_anchor_world_position()->set_x(at.x());
  label.mutable_anchor_world_position()->set_y(at.y());
  label.set_is_splatted(true);
  renderer.UpdatePlacedLabels(Update({label}));
  renderer.PrepareToDraw(false);
  const PlacedLabel& placed = *renderer.GetCurrentLabelMap().at(1);
  // A copy on purpose: a reference would follow the label, and the comparison after the tilt would
  // compare the bounds with themselves.
  const auto seen = placed.screen_bounds();
  REQUIRE(seen.max_point().x > seen.min_point().x);

  // Moves the camera the renderer already holds by copying the position of a temporary, tilted
  // one. The next line but one makes sure that this really puts the ground corners out of reach.
  camera->SetCameraPosition(CameraAt(1.2)->GetCameraPosition());
  const kvtcore::model::Rectangle2f b({-50, -10}, {50, 10});
  REQUIRE_FALSE(kvtcore::vector::CalculateBoundsForSplattedLabel(at, 0, *camera, b).has_value());
  renderer.PrepareToDraw(true);
  // Compared exactly, since the old bounds are to be kept and not computed again to nearly the
  // same values.
  CHECK(placed.screen_bounds().min_point().x == seen.min_point().x);
  CHECK(placed.screen_bounds().max_point().x == seen.max_point().x);
  CHECK(placed.screen_bounds().min_point().y == seen.min_point().y);
  CHECK(placed.screen_bounds().max_point().y == seen.max_point().y);
  // Its box still follows the camera.
  CHECK(Box(placed).entity()->Transform()(0, 0) != doctest::Approx(0.00104667656f));
}

}  // namespace splatted

TEST_CASE("debug drawing outlines anchors, line labels and elements in pass 45, only when on") {
  for (const bool on : {false, true}) {
    CAPTURE(on);
    IconFixture f;
    const auto camera = CameraAt(0);
    PlacedLabelRenderer renderer{nullptr, f.resources, camera, &f.time};
    CHECK_FALSE(renderer.debug_drawing());  // off unless asked for
    // Set before the labels are placed, so the outlines are made in the very first frame along
    // with the elements.
    renderer.set_debug_drawing(on);
    auto boxed = Label(1, kCenter);
    boxed.mutable_anchor_world_position()->set_y(kCenter);
    auto icon = IconLabel(2, {"label/square"});
    icon.mutable_anchor_world_position()->set_x(kCenter);
    icon.mutable_anchor_world_position()->set_y(kCenter);
    vuvizar::labeler::PlacedLabel line;
    line.set_id(3);
    for (int32_t v : {kCenter - 4000, kCenter, 0, kCenter + 4000, kCenter, 0}) {
      line.mutable_anchor_line_position()->add_truncated_world_points(v);
    }
    line.mutable_anchor_line_position()->set_screen_line_fraction(0.5f);
    renderer.UpdatePlacedLabels(Update({boxed, icon, line}));
    // Debug entities made count as new entities; without them the first frame only places.
    CHECK(renderer.PrepareToDraw(false) == (on ? 3 : 2));

    const auto& labels = renderer.GetCurrentLabelMap();
    const auto& box = Box(*labels.at(1)).debug_entity();
    const auto& outline =
        static_cast<const kvtcore::vector::PlacedLabelElementIcon&>(*labels.at(2)->elements()[0])
            .debug_entity();
    const auto& line_debug = labels.at(3)->debug_entities();
    // With drawing off, nothing may have been made, neither for labels nor for elements. The
    // checks after this block need the outlines, so this round ends here.
    if (!on) {
      CHECK(labels.at(1)->debug_entities().empty());
      CHECK(line_debug.empty());
      CHECK(box == nullptr);
      CHECK(outline == nullptr);
      continue;
    }
    // A point label: its anchor's square; a line label: the square and its screen line.
    CHECK(labels.at(1)->debug_entities().size() == 1);
    REQUIRE(line_debug.size() == 2);
    REQUIRE(box != nullptr);
    REQUIRE(outline != nullptr);
    for (const auto* entity :
         {line_debug[0].get(), line_debug[1].get(), box.get(), outline.get()}) {
      // The outlines must have a state for pass 45, otherwise nothing would be drawn there even
      // though the entities exist.
      CHECK(entity->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, 45) != nullptr);
      CHECK(entity->DrawsInScreenPlane());
    }
    // Outlines follow their elements onto the screen.
    CHECK(box->Transform() == Box(*labels.at(1)).entity()->Transform());

    // Switched off again: every outline goes in the next frame.
    renderer.set_debug_drawing(false);
    // Dropping the outlines changes the set of entities just as making them did, so the frame
    // reports 3 although no label was touched.
    CHECK(renderer.PrepareToDraw(false) == 3);
    CHECK(labels.at(3)->debug_entities().empty());
    CHECK(Box(*labels.at(1)).debug_entity() == nullptr);
  }
}

}  // namespace placed_label_renderer_test
