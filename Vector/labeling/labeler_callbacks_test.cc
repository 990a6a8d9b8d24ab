/*
 * Drives the labeler facade through scripted engine steps and checks what its callbacks answer for
 * text, icons, style tables and epoch resources, and what becomes of placed-label updates. A case
 * builds a Fixture, queues a step with Then, starts the facade and waits before it reads the
 * answers recorded in shared->Snapshot(). Where an answer depends on a load or a fetch, the test
 * holds it back and releases it itself, so the state before and after can be told apart. The text
 * size category and the default notification center outlive a case, so the cases that touch them
 * undo their change.
 */
#include "Vector/base/ct_line_builder.h"
#include "Vector/base/text_line.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "mapview/accessibility/KVTAccessibilityMonitor.h"
#include "metrics/counterfactual/annotation_experiments.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/image.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::vector {
namespace {

using namespace vuvizar::labeler;
using kvt_labeling_testing::Fixture;
using kvt_labeling_testing::Response;

// Adopting takes over the reference a new object starts with; a plain conversion would add a
// second one that nobody releases. The render target takes its two scales in the opposite order to
// this function's parameters.
KVTx_base::reffed_ptr<Camera> MakeCamera(float pixel_scale, float render_scale) {
  KVTx_base::reffed_ptr<renderer::RenderTarget> target(
      new renderer::RenderTarget(400, 300, render_scale, pixel_scale), KVTx_base::kAdoptReference);
  const CameraPosition position(model::Point2D(1 << 20, 1 << 20), 15, 0, 0, 0, 0,
                                0.5235987901687622, 0, 0);
  return KVTx_base::reffed_ptr<Camera>(new Camera(target, position), KVTx_base::kAdoptReference);
}

TEST_CASE("text is measured at pixel scale times render scale and reported in points") {
  struct Case {
    float pixel_scale;
    float render_scale;
    // The product of the two scales before it: 1 x 2 = 2, 0.6 x 1 = 0.6, 2 x 1.5 = 3. Sizes are
    // measured at this scale and divided by it again to give points.
    float measuring_scale;
    bool dynamic_text;
  };
  // 0.6 is the car screen's pixel scale, where the user's text size does not apply.
  const Case cases[] = {{1, 2, 2, true}, {0.6f, 1, 0.6f, false}, {2, 1.5f, 3, true}};
  for (const Case& c : cases) {
    CAPTURE(c.pixel_scale);
    // Shared with the facade through the context, so the expected line below comes from the same
    // builder as the measured one.
    auto builder = std::make_shared<CTLineBuilder>();
    SharedLabelerFacade::Context context;
    context.camera = MakeCamera(c.pixel_scale, c.render_scale);
    context.line_builder = builder;
    Fixture f(std::move(context));
    TextDescription description;
    description.set_text("Harbour Street");
    description.set_font_size(12);
    f.Then([&](auto* callbacks) {
      MeasureTextRequest request;
      request.set_request_id(7);
      *request.mutable_text_description() = description;
      callbacks->MeasureText(request);
      // A request without a text description must still be answered, under its own id and without
      // a size, so that the engine is not left waiting for it.
      MeasureTextRequest bare;
      bare.set_request_id(8);
      callbacks->MeasureText(bare);
      return Response(-1, 3);
    });
    f.facade->Start();
    f.WaitSettled(1);

    // The expectation is built at the measuring scale rather than at font size 12 and then
    // multiplied, because glyph advances do not grow exactly in step with the size.
    const auto [line, font] =
        builder->ct_line_font_pair(description, c.measuring_scale, c.dynamic_text);
    text::TypographicBounds bounds;
    text::GetCTLineTypographicBounds(*line, &bounds);
    // Guards the comparisons below: with an empty line, a reported width of zero would match and
    // prove nothing.
    REQUIRE(bounds.width > 0);
    const auto texts = f.shared->Snapshot().texts;
    REQUIRE(texts.size() == 2);
    CHECK(texts[0].request_id() == 7);
    CHECK(texts[0].size().x() == doctest::Approx(bounds.width / c.measuring_scale));
    // The height is ascent plus descent, without the line's leading. At scale 2, an ascent of 22
    // and a descent of 6 must be reported as 14 points.
    CHECK(texts[0].size().y() ==
          doctest::Approx((bounds.ascent + bounds.descent) / c.measuring_scale));
    CHECK(texts[0].ascent() == doctest::Approx(bounds.ascent / c.measuring_scale));
    CHECK(texts[1].request_id() == 8);
    CHECK_FALSE(texts[1].has_size());
  }
}

// The width the facade reports for one text at the given scales.
float MeasuredWidth(float pixel_scale, float render_scale) {
  // Every call has its own facade and line builder, so no line built under an earlier text size
  // category can be reused for a later one.
  SharedLabelerFacade::Context context;
  context.camera = MakeCamera(pixel_scale, render_scale);
  context.line_builder = std::make_shared<CTLineBuilder>();
  Fixture f(std::move(context));
  f.Then([](auto* callbacks) {
    MeasureTextRequest request;
    request.mutable_text_description()->set_text("Harbour Street");
    request.mutable_text_description()->set_font_size(12);
    callbacks->MeasureText(request);
    return Response(-1, 3);
  });
  f.facade->Start();
  f.WaitSettled(1);
  const auto texts = f.shared->Snapshot().texts;
  REQUIRE(texts.size() == 1);
  return texts[0].size().x();
}

// Measures the same text under two size categories, on a phone-like camera and on the 0.6 scale
// where dynamic text is off. The ratio check is loose: doctest multiplies the epsilon by one plus
// the larger value, so 0.03 allows about 0.07 either way. A ratio of 1.25 passes, while 1.0, text
// that did not grow, fails.
TEST_CASE("the user's extra-large text measures 1.3 times, except where dynamic text is off") {
  namespace ui = platform::uikit;
  // The category is process-wide, so the current one is kept here and put back once the four
  // widths are taken, ahead of the checks.
  const std::string before = KVTAccessibilityMonitor::sharedInstance().sizeCategory();
  ui::SetPreferredContentSizeCategory(ui::kContentSizeCategoryLarge);
  const float phone = MeasuredWidth(1, 2);
  const float car = MeasuredWidth(0.6f, 1);
  ui::SetPreferredContentSizeCategory(ui::kContentSizeCategoryExtraLarge);
  const float phone_large = MeasuredWidth(1, 2);
  const float car_large = MeasuredWidth(0.6f, 1);
  ui::SetPreferredContentSizeCategory(before);
  // Glyph advances round per size, so the ratio is close to, not exactly, the multiplier.
  CHECK(phone_large / phone == doctest::Approx(1.3).epsilon(0.03));
  // Exact equality is meant here: with dynamic text off both runs lay out the same font size, so
  // not even rounding may differ.
  CHECK(car_large == car);
}

// Keeps one entry per call instead of one flat list, so a test can tell a single call with two ids
// from two calls with one each. The list has no lock; read it after the step has settled.
class RecordingCounterfactualLogger : public KVTCounterfactualLogging {
 public:
  void logCounterfactualExperimentIDs(const std::vector<int32_t>& ids) override {
    logged.push_back(ids);
  }
  std::vector<std::vector<int32_t>> logged;
};

TEST_CASE("placed-label updates queue for the render thread with their timing and metrics") {
  auto logger = std::make_shared<RecordingCounterfactualLogger>();
  SharedLabelerFacade::Context context;
  context.counterfactual_logger = logger;
  Fixture f(std::move(context));
  std::vector<std::string> posted;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  const auto token = center->addObserver(
      "kLabelMetricsUpdateNotificationKey", nullptr,
      [&](const platform::foundation::Notification& n) {
        // The notification's object carries the serialized metrics. The length is passed along
        // because serialized bytes may contain zeros, at which a string built from the pointer
        // alone would end.
        const auto data = std::static_pointer_cast<platform::foundation::Data>(n.object);
        posted.emplace_back(reinterpret_cast<const char*>(data->bytes()), data->length());
      });
  f.Then([](auto* callbacks) {
    PlacedLabelUpdate plain;  // no metrics: still one pass
    plain.add_counterfactual_experiment_ids(41);
    plain.add_counterfactual_experiment_ids(42);
    callbacks->UpdatePlacedLabels(plain);
    PlacedLabelUpdate timed;
    auto* timing = timed.mutable_labeling_pass_metrics()->mutable_timing_metrics();
    timing->set_pass_time_ns(10);
    timing->set_placement_time_ns(4);
    // Large enough to show up at once if it were added to a sum: the pass time would read 1010
    // instead of 10.
    timing->set_split_time_ns(1000);  // not a duration the facade sums
    callbacks->UpdatePlacedLabels(timed);
    return Response(-1, 3);
  });
  f.facade->Start();
  f.WaitSettled(1);
  // The observer writes to `posted` by reference, so it must be gone before that vector is; the
  // center itself lives on after this case.
  center->removeObserver(token);

  const auto updates = f.facade->GetPendingUpdates();
  REQUIRE(updates.size() == 2);
  CHECK_FALSE(updates[0].has_labeling_pass_metrics());
  CHECK(updates[1].has_labeling_pass_metrics());
  // The first call took both updates out of the queue, so a second one finds nothing.
  CHECK(f.facade->GetPendingUpdates().empty());
  const LabelerTiming timing = f.facade->get_and_reset_current_labeler_timing();
  // Two passes are counted although only one carried timing, and the sums are that one's values
  // alone. The dedupe time was never set and stays zero.
  CHECK(timing.pass_count == 2);
  CHECK(timing.pass_time_ns == 10);
  CHECK(timing.placement_time_ns == 4);
  CHECK(timing.dedupe_time_ns == 0);
  // Reading the timing also resets it, so the next reader starts from zero passes.
  CHECK(f.facade->get_and_reset_current_labeler_timing().pass_count == 0);
  // Two updates but one notification: an update without metrics has nothing to post.
  REQUIRE(posted.size() == 1);
  LabelingPassMetrics parsed;
  REQUIRE(parsed.ParseFromString(posted[0]));
  CHECK(parsed.timing_metrics().pass_time_ns() == 10);
  // One call holding both ids. The second update has no ids and must not cause a call with an
  // empty list.
  CHECK(logger->logged == std::vector<std::vector<int32_t>>{{41, 42}});
}

TEST_CASE(
    "style tables and epoch resources are answered once, after the loads, also when missing") {
  Fixture f;
  f.Then([](auto* callbacks) {
    StyleTableRequest table;
    table.set_request_id(9);
    callbacks->GetStyleTable(table);
    EpochResourcesRequest resources;
    // Each epoch is loaded separately, so this single request leaves three handlers behind.
    for (int epoch : {5, 6, 7}) resources.add_epoch_resources_identifiers()->set_epoch(epoch);
    callbacks->GetEpochResources(resources);
    callbacks->GetEpochResources(EpochResourcesRequest());  // nothing to load: never answered
    return Response(-1, 4);
  });
  f.facade->Start();
  REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks == 1; }));
  // One handler for the style table, three for the epochs and none for the empty request: 1 + 3 +
  // 0 = 4.
  REQUIRE(f.facade->handler_count() == 4);
  // The loads answer on threads of their own, at once, without tables.
  auto handlers = f.facade->TakeHandlers();
  std::vector<std::thread> threads;
  // Each thread refers to its element of `handlers`, so the vector must stay unchanged until all
  // threads are joined.
  for (auto& handler : handlers) threads.emplace_back([&handler] { handler(nullptr); });
  for (auto& t : threads) t.join();
  f.WaitSettled(2);  // each answer wakes the thread for another step

  const auto record = f.shared->Snapshot();
  CHECK(record.style_tables == std::vector<std::pair<uint64_t, std::string>>{{9, ""}});
  // Three loads, one answer: it goes out when the last of them has reported and holds an entry for
  // each epoch, even though none found a table.
  REQUIRE(record.epoch_resources.size() == 1);
  const auto& entries = record.epoch_resources[0].epoch_resources();
  REQUIRE(entries.size() == 3);
  std::vector<int> epochs;
  for (const auto& entry : entries) {
    CHECK(entry.status() == EpochResources::STATUS_NO_STYLE_TABLE);
    epochs.push_back(entry.epoch_resources_identifier().epoch());
  }
  // The threads finish in no fixed order, and neither do the entries; sorting makes the comparison
  // independent of that.
  std::sort(epochs.begin(), epochs.end());
  CHECK(epochs == std::vector<int>{5, 6, 7});
}

TEST_CASE("answers that arrive after the facade died do nothing") {
  Fixture f;
  f.Then([](auto* callbacks) {
    StyleTableRequest table;
    table.set_request_id(3);
    callbacks->GetStyleTable(table);
    return Response(-1, 4);
  });
  f.facade->Start();
  REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks == 1; }));
  // Taking the handlers moves them into the test's hands, so they can still be called once the
  // facade is destroyed.
  auto handlers = f.facade->TakeHandlers();
  REQUIRE(handlers.size() == 1);
  f.facade.reset();
  handlers[0](nullptr);
  // The record belongs to the fixture's shared part, not to the facade, and can therefore still be
  // read here.
  CHECK(f.shared->Snapshot().style_tables.empty());
}

std::string Png(int width, int height) {
  platform::coregraphics::PNGBuilder png;
  png.width = width;
  png.height = height;
  // Four bytes per pixel, all 0xff. Png(20000, 1) thus makes a single row of 80000 bytes.
  png.rows.assign(static_cast<size_t>(height),
                  std::vector<uint8_t>(static_cast<size_t>(width) * 4, 0xff));
  return png.Build();
}

// Builds a 64 x 64 grey image, one byte per pixel, and repeats its last scan. The size handed on
// is the encoded length plus 200 bytes, so it follows whatever the encoder produced.
std::string RepeatedScanJPEG() {
  const std::vector<uint8_t> grey(64 * 64, 128);
  const std::string jpeg = platform::coregraphics::EncodeJPEGForTest(grey, 64, 64, 1, 90, true);
  return platform::coregraphics::RepeatLastScanForTest(jpeg, jpeg.size() + 200);
}

TEST_CASE("icons are measured from bytes and keys, and bad ones answer unavailable") {
  auto manager = std::make_shared<KVTInProcessResourceManager>();
  // Cached images are at hand when the step asks for them, so one settled step is enough below. An
  // image given to Serve has to be fetched first.
  manager->Cache(KVTInProcessResourceManager::ImageResource(
      "bg.9.png", kvt_icon_test_images::LabelBackground()));
  manager->Cache(KVTInProcessResourceManager::ImageResource(
      "plain.png", kvt_icon_test_images::Solid(12, 8, {0, 0, 0, 255})));
  manager->Cache(KVTInProcessResourceManager::ImageResource(
      "broken.9.png", kvt_icon_test_images::Solid(12, 8, {255, 0, 0, 255})));
  SharedLabelerFacade::Context context;
  context.resource_manager = manager;
  Fixture f(std::move(context));

  // Sizes are in points at the request's scale of 2. A plain 12 x 8 image gives 6 x 4. For a key
  // ending in .9.png the one-pixel border comes off each side first, even when its marks are
  // invalid: (12 - 2) / 2 = 5 and (8 - 2) / 2 = 3.
  struct Case {
    std::string key;
    std::string bytes;
    // False for a request with neither key nor bytes, which gets no answer at all; a bad image is
    // answered, as unavailable.
    bool answered;
    bool available;
    float width;
    float height;
    bool regions;
  };
  const Case cases[] = {
      {"plain.png", "", true, true, 6, 4, false},
      // Two points of marker border come off each way.
      {"bg.9.png", "", true, true, 7, 7, true},
      // Red marks are no nine-patch: the size alone.
      {"broken.9.png", "", true, true, 5, 3, false},
      {"", Png(10, 6), true, true, 5, 3, false},
      {"", "not an image", true, false, 0, 0, false},
      // Larger than any image the kit decodes.
      {"", Png(20000, 1), true, false, 0, 0, false},
      // A progressive JPEG whose last scan repeats: each repetition walks the image again.
      {"", RepeatedScanJPEG(), true, false, 0, 0, false},
      {"", "", false, false, 0, 0, false},
  };
  // In place before the facade starts, so that messages logged during the step are caught.
  platform::oslog::ScopedCapture log;
  f.Then([&](auto* callbacks) {
    uint64_t id = 0;
    for (const Case& c : cases) {
      MeasureIconLayerRequest request;
      request.set_request_id(++id);
      request.set_scale(2);
      // Only non-empty values are set, so the last case sends a description with both fields
      // absent rather than empty.
      if (!c.key.empty()) request.mutable_icon_layer_description()->set_icon_layer_url(c.key);
      if (!c.bytes.empty()) {
        request.mutable_icon_layer_description()->set_icon_layer_data(c.bytes);
      }
      callbacks->MeasureIconLayer(request);
    }
    return Response(-1, 3);
  });
  f.facade->Start();
  f.WaitSettled(1);

  const auto icons = f.shared->Snapshot().icons;
  // Ids advance with every case, answers only with the answered ones, so a skipped case does not
  // shift the comparison of those after it.
  uint64_t id = 0;
  size_t answer = 0;
  for (const Case& c : cases) {
    ++id;
    CAPTURE(id);
    if (!c.answered) continue;
    REQUIRE(answer < icons.size());
    const auto& response = icons[answer++];
    CHECK(response.request_id() == id);
    // Status 2 must appear exactly when the image is unavailable, so this one check covers both
    // directions.
    CHECK((response.status() == 2) == !c.available);
    if (!c.available) continue;
    CHECK(response.size().x() == doctest::Approx(c.width));
    CHECK(response.size().y() == doctest::Approx(c.height));
    CHECK(response.has_nine_patch_regions() == c.regions);
  }
  // Catches surplus answers: eight requests, of which the empty one is silent, must leave exactly
  // seven.
  CHECK(answer == icons.size());
  const auto messages = log.messages();
  CHECK_MESSAGE(std::count_if(messages.begin(), messages.end(),
                              [](const std::string& m) {
                                return m.find("Invalid ninepatch data for icon") !=
                                       std::string::npos;
                              }) == 1,
                messages);
  CHECK_MESSAGE(std::count_if(messages.begin(), messages.end(),
                              [](const std::string& m) {
                                return m.find("Refused a JPEG image of 64 x 64 pixels: scan 7") !=
                                       std::string::npos;
                              }) == 1,
                messages);
}

// Holds the fetch open to show that the first step ends without an answer. Complete then delivers
// the image, which has to bring both the answer and a second step, without the test asking for
// either.
TEST_CASE("an icon that must be fetched is answered after the fetch, and another step follows") {
  auto manager = std::make_shared<KVTInProcessResourceManager>();
  manager->Serve("far.png", kvt_icon_test_images::Solid(4, 4, {0, 0, 0, 255}));
  SharedLabelerFacade::Context context;
  context.resource_manager = manager;
  Fixture f(std::move(context));
  f.Then([](auto* callbacks) {
    MeasureIconLayerRequest request;
    request.set_request_id(5);
    request.set_scale(1);
    request.mutable_icon_layer_description()->set_icon_layer_url("far.png");
    callbacks->MeasureIconLayer(request);
    return Response(-1, 4);
  });
  f.facade->Start();
  REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks == 1; }));
  CHECK(f.shared->Snapshot().icons.empty());
  // The return value counts the fetches completed, so it also shows that the icon was requested
  // just once.
  CHECK(manager->Complete() == 1);
  f.WaitSettled(2);
  const auto icons = f.shared->Snapshot().icons;
  REQUIRE(icons.size() == 1);
  CHECK(icons[0].request_id() == 5);
  CHECK(icons[0].size().x() == doctest::Approx(4));
}

}  // namespace
}  // namespace kvtcore::vector
