// The engine's requests answered by the facade: text and icon measurement, the hand-off of
// placed labels to the render thread, epoch resources and style tables.

#include "Vector/base/ct_line_builder.h"
#include "Vector/base/text_line.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "image/util_graphics_ninepatch/ninepatch.h"
#include "metrics/counterfactual/annotation_experiments.h"
#include "model/style/KVTStyleTable.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/image.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTServerResourceManager.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kvtcore::vector {

namespace cg = platform::coregraphics;
using vuvizar::labeler::MeasureIconLayerResponse;

namespace {

// The status of a measurement that cannot be made.
constexpr auto kIconUnavailable = static_cast<vuvizar::labeler::ResponseStatus>(2);
// Nine-patch artwork carries a one-pixel marker border on each side.
constexpr float kNinePatchBorder = 2;

// Carries the request id and the status but no size, so the labeler can match the failure to its
// request.
MeasureIconLayerResponse FailedIcon(uint64_t request_id) {
  MeasureIconLayerResponse response;
  response.set_request_id(request_id);
  response.set_status(kIconUnavailable);
  return response;
}

// The image's premultiplied RGBA pixels at its pixel size; none when it cannot be drawn.
std::optional<std::vector<uint32_t>> DrawPixels(const cg::Image& image) {
  // Checked before allocating: an empty image has nothing to draw, and the 16384 cap bounds the
  // buffer at 16384 x 16384 x 4 bytes, which is 1 GiB, and keeps the casts to int below in range.
  const size_t width = image.width();
  const size_t height = image.height();
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
  std::vector<uint32_t> pixels(width * height, 0);
  auto context = cg::BitmapContext::create(
      pixels.data(), static_cast<int>(width), static_cast<int>(height), 8, width * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      cg::ContextOrigin::kTopLeft);
  if (context == nullptr) return std::nullopt;
  // Copy mode stores the source pixels, alpha included, instead of blending them over the zeroed
  // buffer.
  context->setBlendMode(cg::BlendMode::kCopy);
  if (!context->drawImage(image)) return std::nullopt;
  return pixels;
}

}  // namespace

// Measures at device scale and reports in unscaled units. A response goes back even when the
// description, camera or line builder is absent; it then holds only the request id.
void SharedLabelerFacade::MeasureText(vuvizar::labeler::MeasureTextRequest request) {
  vuvizar::labeler::MeasureTextResponse response;
  response.set_request_id(request.request_id());
  if (request.has_text_description() && context_.camera != nullptr &&
      context_.line_builder != nullptr) {
    const auto& target = context_.camera->render_target();
    const float pixel_scale = target->secondary_scale();
    // Decided from the screen's scale alone; the camera's render scale enters only the size the
    // line is built at.
    const bool dynamic_text = KVTShouldEnableDynamicText(pixel_scale);
    const float scale = pixel_scale * context_.camera->render_scale();
    const auto [line, font] =
        context_.line_builder->ct_line_font_pair(request.text_description(), scale, dynamic_text);
    text::TypographicBounds bounds;
    if (line != nullptr) text::GetCTLineTypographicBounds(*line, &bounds);
    if (scale > 0) {
      // Undoes the scale the line was built with: at pixel scale 2 and render scale 1.5 the scale
      // is 3, so a width of 90 is reported as 30. The height is ascent plus descent, without
      // leading.
      response.mutable_size()->set_x(bounds.width / scale);
      response.mutable_size()->set_y((bounds.ascent + bounds.descent) / scale);
      response.set_ascent(bounds.ascent / scale);
    }
  }
  labeler_->ReportTextSize(std::move(response));
  // This is the labeling thread: the flag alone makes its next wait return at once.
  work_pending_.store(true, std::memory_order_release);
}

// Shared by icons answered at once, fetched later or decoded from bytes, so all three get the same
// size and failure rules.
MeasureIconLayerResponse SharedLabelerFacade::IconResponse(const platform::uikit::Image* image,
                                                           uint64_t request_id, float scale,
                                                           bool nine_patch) const {
  // Written as a negated comparison so that a NaN scale fails too, as well as zero and negative
  // ones, before anything is divided by it.
  if (image == nullptr || !(scale > 0)) return FailedIcon(request_id);
  MeasureIconLayerResponse response;
  response.set_request_id(request_id);
  const auto size = image->size();
  float width = static_cast<float>(size.width);
  float height = static_cast<float>(size.height);
  // The marker border is not part of the visible icon: a 42 by 22 image becomes 40 by 20, and at
  // scale 2 is reported as 20 by 10.
  if (nine_patch) {
    width -= kNinePatchBorder;
    height -= kNinePatchBorder;
  }
  response.mutable_size()->set_x(width / scale);
  response.mutable_size()->set_y(height / scale);
  if (!nine_patch) return response;

  std::unique_ptr<util_graphics_ninepatch::Ninepatch> decoded;
  if (image->CGImage() != nullptr) {
    const cg::Image& bitmap = *image->CGImage();
    if (auto pixels = DrawPixels(bitmap)) {
      decoded = util_graphics_ninepatch::NewNinepatchFromImage(
          *pixels, static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height()),
          static_cast<int>(scale));
    }
  }
  // A nine-patch that cannot be decoded is reported as an error, yet the response keeps its size
  // and is not marked unavailable; it just has no stretch regions.
  if (decoded == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Invalid ninepatch data for icon");
    return response;
  }
  auto* regions = response.mutable_nine_patch_regions();
  // Each strip is flattened into two consecutive entries, start and end, so readers must take them
  // in pairs: a strip starting at 3 with length 4 adds 3 and 7.
  for (const auto& [start, length] : decoded->horizontal_strips()) {
    regions->add_horizontal_stretch_ranges(start);
    regions->add_horizontal_stretch_ranges(start + length);
  }
  for (const auto& [start, length] : decoded->vertical_strips()) {
    regions->add_vertical_stretch_ranges(start);
    regions->add_vertical_stretch_ranges(start + length);
  }
  // The content box is the decoder's (start, length) pair on each axis: origin and size.
  auto* box = regions->mutable_content_bounds();
  box->mutable_top_left()->set_x(static_cast<float>(decoded->content_x().first) / scale);
  box->mutable_top_left()->set_y(static_cast<float>(decoded->content_y().first) / scale);
  box->mutable_size()->set_x(static_cast<float>(decoded->content_x().second) / scale);
  box->mutable_size()->set_y(static_cast<float>(decoded->content_y().second) / scale);
  return response;
}

// Prefers the URL and falls back to inline bytes when it is absent or empty. A URL can be answered
// here or later from the fetch's handler.
void SharedLabelerFacade::MeasureIconLayer(vuvizar::labeler::MeasureIconLayerRequest request) {
  const auto& description = request.icon_layer_description();
  const std::string key = description.has_icon_layer_url() ? description.icon_layer_url() : "";
  // Looks for the marker anywhere in the URL, not just at its end. Inline bytes have an empty key
  // and are therefore always measured as plain icons.
  const bool nine_patch = key.find(".9.png") != std::string::npos;
  const uint64_t id = request.request_id();
  const float scale = request.scale();
  if (!key.empty()) {
    bool pending = false;
    // A weak reference keeps an outstanding fetch from prolonging the facade's life; if the facade
    // is gone when the resource arrives, the answer is dropped.
    std::weak_ptr<SharedLabelerFacade> weak = weak_from_this();
    // Counted before the request leaves: its answer may come back on another thread at once.
    icon_fetches_in_flight_.fetch_add(1, std::memory_order_acq_rel);
    auto image = KVTFetchImageForResourceKey(
        key, context_.resource_manager.get(), &pending,
        [weak, id, scale, nine_patch](std::shared_ptr<KVTServerResource> resource) {
          const auto self = weak.lock();
          if (self == nullptr) return;
          // A missing or invalid resource becomes a null image, which IconResponse turns into a
          // failure, so the labeler still gets an answer.
          const platform::uikit::Image* fetched =
              resource != nullptr && resource->isValid() ? resource->image().get() : nullptr;
          auto response = self->IconResponse(fetched, id, scale, nine_patch);
          self->ReportFromOutside(
              [&](Labeler& labeler) { labeler.ReportIconLayerSize(std::move(response)); });
          // Only now: the work the answer brings is pending, so the job counts as running
          // before the fetch stops holding the labels back.
          self->icon_fetches_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
        });
    // The handler now owns both the answer and the decrement of the counter; doing either here as
    // well would count or answer the request twice.
    if (image == nullptr && pending) return;
    // Nothing is outstanding: the image was at hand or cannot be had. The count taken above is
    // given back here, and a null image is answered as unavailable.
    icon_fetches_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
    labeler_->ReportIconLayerSize(IconResponse(image.get(), id, scale, nine_patch));
    work_pending_.store(true, std::memory_order_release);
    return;
  }
  if (!description.has_icon_layer_data() || description.icon_layer_data().empty()) return;
  // Bytes come from tiles and hosts: the decoder refuses damaged and oversized images.
  const auto image = platform::uikit::Image::imageWithData(
      std::string(description.icon_layer_data()), 1, platform::uikit::Image::kMaxIconSide);
  labeler_->ReportIconLayerSize(IconResponse(image.get(), id, scale, nine_patch));
  work_pending_.store(true, std::memory_order_release);
}

// Publishes the pass's metrics and experiment ids first, then queues the update under the lock.
void SharedLabelerFacade::UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update) {
  if (update.has_labeling_pass_metrics()) {
    // Kept as a copy because the update itself is moved into the queue at the end.
    last_pass_metrics_ = update.labeling_pass_metrics();
    std::string bytes;
    last_pass_metrics_.SerializeToString(&bytes);
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        "kLabelMetricsUpdateNotificationKey", platform::foundation::Data::create(std::move(bytes)));
  }
  if (context_.counterfactual_logger != nullptr &&
      update.counterfactual_experiment_ids_size() > 0) {
    const std::vector<int32_t> ids(update.counterfactual_experiment_ids().begin(),
                                   update.counterfactual_experiment_ids().end());
    context_.counterfactual_logger->logCounterfactualExperimentIDs(ids);
  }
  // Taken only now, so the notification and the experiment logging above run without holding it.
  // It covers the timing totals together with the queue.
  KVTx_corex::MutexLock lock(&updates_mutex_);
  // Must come before the push, which moves the update's contents away.
  labeler_timing_.AddFrom(update.labeling_pass_metrics().timing_metrics());
  pending_updates_.push_back(std::move(update));
}

// Starts one style table load per identifier and sends a single response once all have come back.
// The entries stand in order of arrival, not of request, which is why each carries its identifier.
void SharedLabelerFacade::GetEpochResources(vuvizar::labeler::EpochResourcesRequest request) {
  const int n = request.epoch_resources_identifiers_size();
  // With no identifiers no handler would ever run, so there would be nothing to complete a
  // response.
  if (n == 0) return;
  // The handlers of one request may run at once on the utility queues; the lock makes exactly
  // one of them see the response complete.
  struct Shared {
    std::mutex mutex;
    vuvizar::labeler::EpochResourcesResponse response;
  };
  // Owned jointly by the handlers, so it outlives this call and goes away with the last of them.
  const auto shared = std::make_shared<Shared>();
  // Read once, so a style change during the loop cannot mix tables of two map styles in one
  // response.
  const int32_t map_style = map_style_.load(std::memory_order_acquire);
  std::weak_ptr<SharedLabelerFacade> weak = weak_from_this();
  for (const auto& identifier : request.epoch_resources_identifiers()) {
    LoadStyleTable(map_style, identifier.epoch(),
                   [weak, shared, identifier, n](std::shared_ptr<KVTStyleTable> table) {
                     const auto self = weak.lock();
                     if (self == nullptr) return;
                     vuvizar::labeler::EpochResourcesResponse complete;
                     {
                       std::lock_guard<std::mutex> lock(shared->mutex);
                       auto* entry = shared->response.add_epoch_resources();
                       *entry->mutable_epoch_resources_identifier() = identifier;
                       // A table that failed to load still adds an entry, marked as such; without
                       // it the count would never reach n and the whole response would be held
                       // back.
                       if (table != nullptr) {
                         table->addStyleTableInfoToEpochResources(entry);
                       } else {
                         entry->set_status(vuvizar::labeler::EpochResources::STATUS_NO_STYLE_TABLE);
                       }
                       // With n = 3 the first two handlers find 1 and 2 entries and leave; the
                       // third finds 3 and takes the response. Repeated identifiers do no harm, as
                       // each adds its own entry.
                       if (shared->response.epoch_resources_size() != n) return;
                       // Moved to a local so that the report below happens after the lock is
                       // released.
                       complete = std::move(shared->response);
                       shared->response.Clear();
                     }
                     self->ReportFromOutside([&](Labeler& labeler) {
                       labeler.ReportEpochResources(std::move(complete));
                     });
                   });
  }
}

// Takes the map style from the request, unlike GetEpochResources, which uses the facade's current
// one.
void SharedLabelerFacade::GetStyleTable(vuvizar::labeler::StyleTableRequest request) {
  const uint64_t id = request.request_id();
  std::weak_ptr<SharedLabelerFacade> weak = weak_from_this();
  LoadStyleTable(request.map_style(), request.epoch_resources_identifier().epoch(),
                 [weak, id](std::shared_ptr<KVTStyleTable> table) {
                   const auto self = weak.lock();
                   if (self == nullptr) return;
                   // A table that could not be loaded is reported as empty bytes under the same
                   // id, so the request is still answered.
                   std::string bytes = table != nullptr ? table->getStyleTableRawBytes() : "";
                   self->ReportFromOutside(
                       [&](Labeler& labeler) { labeler.ReportStyleTable(id, std::move(bytes)); });
                 });
}

}  // namespace kvtcore::vector
