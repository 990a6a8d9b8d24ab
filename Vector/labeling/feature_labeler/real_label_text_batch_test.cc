// Real labels' texts drawn by a text batch against the same labels drawing their own text
// entities, on both back ends, opaque and half faded: three road names (one flipped, one cut by
// the frame's left edge) and two point labels (one cut by the right edge). The batch must leave
// every pixel as the labels' own entities draw it, within 2 per channel.

#include "Vector/labeling/feature_labeler/gl_label_text_batch.h"
#include "Vector/labeling/feature_labeler/label_scene_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace real_label_text_batch_test {

using namespace label_scene_testing;
using kvtcore::model::Point2D;
using kvtcore::vector::DrawableRenderLabel;
using kvtcore::vector::GLLabelTextBatch;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::RenderLineLabel;
using kvtcore::vector::RenderPointLabel;

using Labels = std::vector<std::shared_ptr<DrawableRenderLabel>>;

// The line and the text are set before UpdateCamera, which lays the glyphs out from them; REQUIRE
// ends the test if that reports failure. The settings name the same two text passes that the batch
// is built with, so both ways of drawing land in the same passes.
std::shared_ptr<RenderLineLabel> RoadName(const char* name, std::vector<Point2D> line,
                                          RenderLineLabel::Anchor anchor) {
  RenderLineLabel::Settings settings;
  settings.anchor = anchor;
  settings.text_size = 18;
  settings.text_strokes_pass = kTextStrokesPass;
  settings.text_outlines_pass = kTextOutlinesPass;
  auto label = std::make_shared<RenderLineLabel>(settings);
  label->set_line(KVTPolyline2D::initWithVector(line), 0);
  label->set_text({name, kvtcore::vector::kLabelFontBold, 0, 0xFF1A237E, 0xFFFFFFFF, 3});
  REQUIRE(label->UpdateCamera(kvtcore::vector::testing::FlatCamera()));
  return label;
}

// Makes a point label from a one-row text group with an empty breakpoint list. Without a rotation
// the label stands upright on the screen; with one it is turned into the map plane, which the last
// test relies on.
std::shared_ptr<RenderPointLabel>
PlaceName(const char* name, Point2D anchor,
          float rotation = RenderPointLabel::AbsolutePosition::kNoRotation) {
  auto label = RenderPointLabel::CreateLabel(
      {anchor, rotation}, 1,
      std::make_unique<RenderLabelGroup>(std::make_shared<TextRow>(name), std::vector<int32_t>{},
                                         10, RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
      nullptr, false, {}, kvtcore::model::Alignment(), {}, false,
      kvtcore::vector::testing::FlatCamera());
  // A null label ends the test here, before the next line would dereference it.
  REQUIRE(label != nullptr);
  label->SetTextRenderPassIDs(kTextStrokesPass, kTextOutlinesPass);
  return label;
}

// Builds new labels on each call, so the batched and the unbatched run share no label state such
// as alpha or entities.
Labels SceneLabels() {
  return {
      RoadName("Harbour Road", {Point2D(20, 110), Point2D(128, 80), Point2D(236, 100)}, 1),
      // Given right to left: flipped to read left to right.
      RoadName("Quay Street", {Point2D(236, 190), Point2D(20, 190)}, 1),
      // The text starts a margin into a line that begins 60 pixels left of the frame.
      RoadName("Dock Lane", {Point2D(-60, 40), Point2D(140, 40)}, 0),
      PlaceName("Cafe", {64, 150}),
      PlaceName("Ferry Terminal", {246, 230}),
  };
}

// Draws each label at `alpha` until its text is stable, through its own entities or, with
// `batched`, through a text batch that took every label (the fading one below full opacity).
SceneDraw DrawTexts(bool batched, float alpha) {
  // The closure runs later, when the scene harness calls it with a renderer, so `batched` and
  // `alpha` are captured by value.
  return [batched, alpha](kvtcore::renderer::EntityRenderer& renderer,
                          const std::shared_ptr<KVTEntityResources>& resources,
                          const kvtcore::vector::Camera& camera,
                          const reffed_ptr<TextureAtlasElement>&,
                          const reffed_ptr<TextureAtlasElement>&) -> std::function<void()> {
    auto behavior = std::make_shared<TagBehavior>();
    const Labels labels = SceneLabels();
    for (const auto& label : labels) {
      // Set before the first draw, so the label settles at this alpha and the batch takes it that
      // way.
      label->set_alpha(alpha, false);
      if (auto* line = dynamic_cast<RenderLineLabel*>(label.get())) {
        line->set_entity_resources(resources);
        DrawUntilStable(*line, renderer, resources, camera, *behavior);
      } else {
        // The static_cast holds because SceneLabels makes two kinds of label and the line labels
        // were caught above. Another kind in the scene would need its own branch.
        auto* point = static_cast<RenderPointLabel*>(label.get());
        point->set_entity_resources(resources);
        point->PrepareToDraw(&renderer, camera, true, 0, behavior.get());
        DrawUntilStable(*point, renderer, resources, camera, *behavior);
      }
    }
    // Made in both runs so that the cleanup can be the same, but it is given labels only when
    // `batched`. The last argument is true for alpha 0.5 and false for 1.
    reffed_ptr<GLLabelTextBatch> batch(
        new GLLabelTextBatch(resources, kTextStrokesPass, kTextOutlinesPass, alpha != 1),
        kAdoptReference);
    if (batched) {
      for (const auto& label : labels) {
        REQUIRE(batch->CanRenderLabel(*label));
        // Adding comes before the label is prepared again: a label that does not yet know of the
        // batch would keep its own text entities, and its text would be drawn twice.
        batch->AddLabel(label);
        // The label takes its own text entities out of the renderer.
        label->PrepareToDraw(&renderer, camera, false, 0, behavior.get());
      }
      // The first call has the five added labels to take up and must report a change; the second
      // finds nothing new and must report none.
      CHECK(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));
      CHECK_FALSE(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));
      CHECK_FALSE(batch->stroke_subbatches().subbatches().empty());
      CHECK_FALSE(batch->outline_subbatches().subbatches().empty());
    }
    // The cleanup shares ownership of the labels, the batch and the behavior, which keeps them
    // alive while the frame is drawn. The renderer is held by reference and must still exist when
    // the cleanup runs.
    return [labels, batch, behavior, &renderer] {
      for (const auto& label : labels) {
        batch->RemoveLabel(label);
        label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
      }
      // Removed labels leave the sub-batches during this call, so the check for emptiness has to
      // follow it.
      batch->PrepareToDraw(&renderer, nullptr, false, 0, behavior.get());
      CHECK(batch->stroke_subbatches().subbatches().empty());
    };
  };
}

// Counts over the whole frame and checks the totals once, so a mismatch gives one number instead
// of a report per pixel. A channel of 200 against 202 passes; 200 against 203 makes the pixel
// differ.
void CheckSameFrames(const char* back_end, const ScenePixels& alone, const ScenePixels& batched) {
  const std::string drawn_on = back_end;
  CAPTURE(drawn_on);
  int inked = 0, differing = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      const std::vector<int> a = alone.At(x, y), b = batched.At(x, y);
      // This is the colour of a pixel nothing was drawn on. Counting the others keeps two blank
      // frames from passing as equal.
      if (a != std::vector<int>{51, 102, 153, 255}) ++inked;
      bool same = true;
      for (int i = 0; i < 4; ++i) same = same && std::abs(a[i] - b[i]) <= 2;
      if (!same) ++differing;
    }
  }
  // The texts are on screen, the cut ones included.
  CHECK(inked > 1000);
  CHECK(differing == 0);
  // Probes the edge column at the height of each cut text: Dock Lane's line lies at y 40 on the
  // left, Ferry Terminal's anchor at y 230 on the right. Rows 28 to 52 and 218 to 242 are
  // searched, since one pixel alone could fall between strokes.
  for (const auto& [x, y] : {std::pair{0, 40}, std::pair{255, 230}}) {
    CAPTURE(x);
    int ink = 0;
    for (int dy = -12; dy <= 12; ++dy) {
      if (alone.At(x, y + dy) != std::vector<int>{51, 102, 153, 255}) ++ink;
    }
    CHECK(ink > 0);
  }
}

// Frames are compared within one back end; GL is not held against Metal.
TEST_CASE("real labels' texts drawn through a text batch match them drawn alone") {
  for (const float alpha : {1.0f, 0.5f}) {
    CAPTURE(alpha);
    CheckSameFrames("GL", DrawGL(DrawTexts(false, alpha)), DrawGL(DrawTexts(true, alpha)));
    CheckSameFrames("Metal", DrawMetal(DrawTexts(false, alpha)), DrawMetal(DrawTexts(true, alpha)));
  }
}

// The checks run inside the draw callback and the resulting pixels are ignored. A LabelVersion
// taken earlier is compared with the label's present text: kRewrite when the same glyphs moved,
// kReAdd when the string changed.
TEST_CASE("a moved road name has its quads rewritten in place; a new name is taken anew") {
  using kvtcore::vector::LabelVersion;
  DrawGL([](kvtcore::renderer::EntityRenderer& renderer,
            const std::shared_ptr<KVTEntityResources>& resources,
            const kvtcore::vector::Camera& camera, const reffed_ptr<TextureAtlasElement>&,
            const reffed_ptr<TextureAtlasElement>&) -> std::function<void()> {
    auto behavior = std::make_shared<TagBehavior>();
    auto road = RoadName("Harbour Road", {Point2D(20, 110), Point2D(236, 110)}, 1);
    road->set_entity_resources(resources);
    DrawUntilStable(*road, renderer, resources, camera, *behavior);
    reffed_ptr<GLLabelTextBatch> batch(
        new GLLabelTextBatch(resources, kTextStrokesPass, kTextOutlinesPass, false),
        kAdoptReference);
    batch->AddLabel(road);
    road->PrepareToDraw(&renderer, camera, false, 0, behavior.get());
    REQUIRE(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));
    // With exactly one stroke sub-batch, begin() must be the one holding this road, so its address
    // can be compared after the move.
    REQUIRE(batch->stroke_subbatches().subbatches().size() == 1);
    const auto* subbatch = batch->stroke_subbatches().subbatches().begin()->second.get();
    const LabelVersion taken(*road->batched_text());

    // Ten pixels down the screen: the same glyphs at new places.
    road->set_line(KVTPolyline2D::initWithVector({Point2D(20, 120), Point2D(236, 120)}), 0);
    // The camera is the same as before, but the label needs the update to lay its glyphs along the
    // new line.
    REQUIRE(road->UpdateCamera(kvtcore::vector::testing::FlatCamera()));
    road->PrepareToDraw(&renderer, camera, false, 0, behavior.get());
    CHECK(taken.Compare(*road->batched_text()) == LabelVersion::kRewrite);
    CHECK(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));
    // An unchanged address shows that the quads were rewritten inside the sub-batch instead of the
    // label being put into a new one.
    CHECK(batch->stroke_subbatches().subbatches().begin()->second.get() == subbatch);
    CHECK_FALSE(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));

    const LabelVersion moved(*road->batched_text());
    road->set_text({"Harbour Rd", kvtcore::vector::kLabelFontBold, 0, 0xFF1A237E, 0xFFFFFFFF, 3});
    // The new string has to be drawn until stable before its version is compared and the batch
    // takes it.
    DrawUntilStable(*road, renderer, resources, camera, *behavior);
    CHECK(moved.Compare(*road->batched_text()) == LabelVersion::kReAdd);
    CHECK(batch->PrepareToDraw(&renderer, &camera, false, 0, behavior.get()));
    CHECK(road->text_in_batch());
    return [road, batch, behavior, &renderer] {
      // The batch lets go of the road and carries that out in PrepareToDraw before the label's own
      // entities are removed.
      batch->RemoveLabel(road);
      batch->PrepareToDraw(&renderer, nullptr, false, 0, behavior.get());
      road->RemoveEntitiesFromRenderer(&renderer, behavior.get());
    };
  });
}

TEST_CASE("a point label turned into the map plane keeps its texts out of a text batch") {
  DrawGL([](kvtcore::renderer::EntityRenderer& renderer,
            const std::shared_ptr<KVTEntityResources>& resources,
            const kvtcore::vector::Camera& camera, const reffed_ptr<TextureAtlasElement>&,
            const reffed_ptr<TextureAtlasElement>&) -> std::function<void()> {
    auto behavior = std::make_shared<TagBehavior>();
    reffed_ptr<GLLabelTextBatch> batch(
        new GLLabelTextBatch(resources, kTextStrokesPass, kTextOutlinesPass, false),
        kAdoptReference);
    const Labels labels = {PlaceName("Cafe", {64, 150}), PlaceName("Pier", {180, 150}, 30)};
    for (const auto& label : labels) {
      auto* point = static_cast<RenderPointLabel*>(label.get());
      point->set_entity_resources(resources);
      point->PrepareToDraw(&renderer, camera, true, 0, behavior.get());
      DrawUntilStable(*point, renderer, resources, camera, *behavior);
      // Both labels have texts to offer, so the refusal below cannot come from an empty label.
      REQUIRE_FALSE(point->batched_text()->GetTexts().empty());
    }
    // The upright label is the control: it is accepted by the same batch, which leaves the
    // rotation of 30 as the ground for refusing the other.
    CHECK(batch->CanRenderLabel(*labels[0]));
    CHECK_FALSE(batch->CanRenderLabel(*labels[1]));
    return [labels, behavior, &renderer] {
      for (const auto& label : labels) label->RemoveEntitiesFromRenderer(&renderer, behavior.get());
    };
  });
}

}  // namespace real_label_text_batch_test
