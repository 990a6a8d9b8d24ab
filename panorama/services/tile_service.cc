/*
 * Downloads panorama tiles for the engine and decodes them into RGBA images. A request first waits
 * for the client parameters if no configuration is loaded yet; DoRequest then builds the URL,
 * counts the tile as pending and starts a fetcher, and the reply is decoded on a background queue.
 * Configuration, pending counts and the table of downloads sit in one shared state behind a mutex,
 * which callbacks hold weakly so that the service can go away before them. A download enters the
 * table before its fetch begins, and whichever of its end and Cancel removes the entry settles it.
 * Counts go down later, on the main queue.
 */
#include "panorama/services/tile_service.h"

#include "geo/imagery/viewer/internal/pano/tile_spec.h"
#include "geo/imagery/viewer/internal/util/image_url_options.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/request_container.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image_source.h"
#include "platform/coregraphics/jpeg_codec.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace geo_imagery_viewer::platform_ios {

namespace {

namespace cg = platform::coregraphics;

// The engine frontend whose id is the photo's own image-serving base URL.
constexpr int32_t kImageURLFrontend = 7;

// The search goes on after the inserted text, so a value that contains the placeholder is not
// expanded again: in "a{x}b{x}" with "12", the first match at 1 gives "a12b{x}" and the search
// resumes at 3. `from` must not be empty, since an empty match is found at every position and the
// loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// `format` must hold exactly one int conversion. The buffer fits the longest int, 11 characters
// and the terminator. "%02d" pads to two digits and does not cut: 7 gives "07" and 123 gives
// "123".
std::string Format(const char* format, uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
  return buffer;
}

}  // namespace

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "/" gives
// "%2F" and "é" gives "%C3%A9". Existing escapes are encoded again, "%" becoming "%25", so pass
// raw text only.
std::string PercentEncodeURLComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative, and the shift below would index
    // before the start of kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

// Has two routes: for the image URL frontend the id is itself the base URL and no template is
// looked at, and for the others the template listed for that frontend is filled in. A frontend
// without a template is logged and gives an empty URL.
std::string GetTileUrl(const ServicesConfig& configuration, const api::Tile& tile) {
  const api::PhotoId& photo = tile.id();
  if (photo.frontend() == kImageURLFrontend) {
    pano::TileCoord coord;
    coord.x = static_cast<int>(tile.x());
    coord.y = static_cast<int>(tile.y());
    coord.zoom = static_cast<int>(tile.zoom());
    return util::SetTileOptionsInWIXOBaseURL(photo.id(), coord, std::nullopt);
  }
  const ServicesConfig::TileTemplate* found = nullptr;
  for (const ServicesConfig::TileTemplate& candidate : configuration.tile_templates) {
    if (candidate.frontend == photo.frontend()) {
      found = &candidate;
      // The first match wins, so a later template for the same frontend has no effect.
      break;
    }
  }
  if (found == nullptr) {
    platform::oslog::Log(
        platform::oslog::Level::kError,
        platform::foundation::StringWithFormat("Error constructing tile URL, unknown frontend %d.",
                                               static_cast<int>(photo.frontend())));
    return "";
  }
  std::string url = found->url_template;
  // Ids come from replies and host strings: unescaped, "/", "?", "#", "&" or "%" in one would
  // change the path or the query.
  ReplaceAll(url, "{id}", PercentEncodeURLComponent(photo.id()));
  ReplaceAll(url, "{product_id}", PercentEncodeURLComponent(configuration.product_id));
  // A template may use plain or padded numbers: for x = 3, "{x}" gives "3" and "{xx}" gives "03".
  // The braces are part of the search text, so "{x}" does not match inside "{xx}" and the order of
  // these lines does not matter.
  ReplaceAll(url, "{x}", Format("%i", tile.x()));
  ReplaceAll(url, "{y}", Format("%i", tile.y()));
  ReplaceAll(url, "{zoom}", Format("%i", tile.zoom()));
  ReplaceAll(url, "{xx}", Format("%02d", tile.x()));
  ReplaceAll(url, "{yy}", Format("%02d", tile.y()));
  ReplaceAll(url, "{zz}", Format("%02d", tile.zoom()));
  return url;
}

// Tries JPEG, then PNG, and returns null when neither decodes or the drawing fails. The result has
// the decoded image's own size, with rows packed at width * 4 bytes and premultiplied alpha.
std::unique_ptr<api::Image> DecodeImage(std::string_view bytes, int32_t colorSpace,
                                        int32_t maxSide) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int side = std::min<int>(maxSide, cg::kMaxImageSourceSide);
  std::shared_ptr<const cg::Image> source =
      cg::CreateImageWithJPEGData(data, bytes.size(), nullptr, side);
  if (source == nullptr) source = cg::CreateImageWithPNGData(data, bytes.size(), nullptr, side);
  if (source == nullptr) return nullptr;
  auto image = std::make_unique<api::Image>();
  image->width = source->width();
  image->height = source->height();
  image->format = 0;
  // The platform layer has one RGB space: both choices draw the same bytes and differ in the
  // label the engine reads.
  image->color_space =
      colorSpace == api::ColorSpaceSrgb ? api::ColorSpaceSrgb : api::ColorSpaceIosDeviceRgb;
  // Starts as transparent black, so that see-through parts of a PNG have nothing behind them. The
  // cast keeps the product out of int arithmetic.
  image->pixels.assign(static_cast<size_t>(image->width) * image->height * 4, 0);
  // The context draws straight into the image's own pixels, so the vector must not be resized
  // while the context is in use.
  std::unique_ptr<cg::BitmapContext> context = cg::BitmapContext::create(
      image->pixels.data(), image->width, image->height, 8, static_cast<size_t>(image->width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  if (context == nullptr) return nullptr;
  context->setInterpolationQuality(cg::InterpolationQuality::kDefault);
  if (!context->drawImage(*source)) return nullptr;
  return image;
}

}  // namespace geo_imagery_viewer::platform_ios

namespace api = geo_imagery_viewer::api;
namespace pio = geo_imagery_viewer::platform_ios;

// Kept apart from the service and shared, so that a callback can test through a weak pointer
// whether it still exists. The metrics and the fetcher service are set in the constructor and only
// read after that, which is why they need no lock.
struct KVTJetloTileService::State {
  std::shared_ptr<IVMetrics> metrics;
  std::shared_ptr<KVTx_HBXSessionFetcherServiceProtocol> fetcherService;

  mutable platform::foundation::Mutex mutex;
  pio::ServicesConfig configuration GUARDED_BY(mutex);
  // Stays true once set, so later requests skip the wait for the parameters.
  bool configurationLoaded GUARDED_BY(mutex) = false;
  int32_t pendingRoot GUARDED_BY(mutex) = 0;
  int32_t pendingNonRoot GUARDED_BY(mutex) = 0;
  // Downloads under way, by serial: whichever of the download's end and its cancelling takes
  // its entry out first settles it, so that its count goes down once.
  struct Download {
    std::string key;  // the tile key, serialised
    // Weak, so that the table does not keep a request's container alive; the fetch's completion
    // handler does that.
    std::weak_ptr<api::RequestContainer<api::Tile, api::Image>> container;
    std::shared_ptr<KVTx_HBXSessionFetcher> fetcher;
    std::shared_ptr<IVTimerMetric> timer;
  };
  // Keyed by serial and not by tile, because the same tile can be under way more than once.
  std::map<uint64_t, Download> downloads GUARDED_BY(mutex);
  uint64_t nextDownload GUARDED_BY(mutex) = 0;

  // True when this call took the download's entry out.
  bool settle(uint64_t serial) {
    platform::foundation::MutexLock lock(mutex);
    // erase returns 1 to the first caller and 0 to a later one, so only one of them sees true.
    return downloads.erase(serial) > 0;
  }

  // A download's end, counted on the main queue; nothing once the service is gone.
  static std::function<void()> countEnded(std::weak_ptr<State> weakState, bool root) {
    return [weakState = std::move(weakState), root] {
      auto alive = weakState.lock();
      if (alive == nullptr) return;
      platform::foundation::MutexLock lock(alive->mutex);
      // The conditional yields the member itself and not a copy, so the decrement lands on the
      // chosen count.
      --(root ? alive->pendingRoot : alive->pendingNonRoot);
    };
  }

  void loadConfiguration() {
    std::shared_ptr<KVTPavoraParameters> group = InjectOptionalKVTPavoraParameters();
    // Built before the lock is taken, so that reading the parameters does not hold up other
    // threads. A missing group is passed on as null.
    pio::ServicesConfig built = KVTJetloServicesConfigFromParameters(
        group != nullptr ? group->imageryViewerParameters().get() : nullptr);
    platform::foundation::MutexLock lock(mutex);
    // The configuration and its flag change under one lock, so whoever sees the flag set also sees
    // the new configuration.
    configuration = std::move(built);
    configurationLoaded = true;
  }
};

namespace {

using TileContainer = api::RequestContainer<api::Tile, api::Image>;

// A panorama tile is one compressed image of at most a few hundred kilobytes; the bound stops
// a reply (compressed on the wire or not) from growing without end before it is decoded.
constexpr int64_t kMaximumTileBytes = int64_t{8} << 20;

// Metrics are optional and a null timer is simply skipped, which spares the callers a check.
void Start(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer != nullptr) timer->start();
}
void Stop(const std::shared_ptr<IVTimerMetric>& timer) {
  if (timer != nullptr) timer->stop();
}

}  // namespace

KVTJetloTileService::KVTJetloTileService(
    std::shared_ptr<IVMetrics> metrics, const std::shared_ptr<KVTServices>& services,
    std::shared_ptr<KVTx_HBXSessionFetcherServiceProtocol> fetcherService)
    : state_(std::make_shared<State>()), services_(services) {
  state_->metrics = std::move(metrics);
  state_->fetcherService = std::move(fetcherService);
}

KVTJetloTileService::~KVTJetloTileService() = default;

int32_t KVTJetloTileService::GetPendingRootTileRequestCount() const {
  platform::foundation::MutexLock lock(state_->mutex);
  return state_->pendingRoot;
}

// Leaves root tiles out: with one root tile and three others under way this gives 3, and the root
// count gives 1.
int32_t KVTJetloTileService::GetPendingRequestCount() const {
  platform::foundation::MutexLock lock(state_->mutex);
  return state_->pendingNonRoot;
}

void KVTJetloTileService::Request(TileRequest* request) {
  // Attached at once, so that a request the engine withdraws while the configuration loads is
  // never touched again.
  auto container = std::make_shared<TileContainer>(request);
  bool loaded;
  {
    platform::foundation::MutexLock lock(state_->mutex);
    loaded = state_->configurationLoaded;
  }
  // Several requests can get here before the first load is done. Each then waits for its own check
  // and loads the configuration again, replacing it as a whole.
  if (!loaded) {
    std::shared_ptr<KVTServices> services = services_.lock();
    std::shared_ptr<KVTClientParametersValidator> validator =
        services != nullptr ? services->clientParamsValidator() : nullptr;
    if (validator != nullptr) {
      // Not under the lock: the validator may call back at once.
      std::weak_ptr<State> weakState = state_;
      // The container is held strongly, so it lasts through the wait, and the state weakly: if the
      // service has gone by then, the request is dropped without a completion.
      validator->checkClientParametersWithCompletion([weakState, container] {
        auto state = weakState.lock();
        if (state == nullptr) return;
        state->loadConfiguration();
        DoRequest(state, container);
      });
      return;
    }
    // No services to wait for: the parameter group as it stands.
    state_->loadConfiguration();
  }
  DoRequest(state_, container);
}

// Stops the downloads of this tile that nobody waits for any more. An entry whose container is
// still attached is passed over, so the engine has to withdraw its request before it calls this,
// and another live request for the same tile carries on. A tile already being decoded has left the
// table and is not affected.
void KVTJetloTileService::Cancel(const api::Tile& tile) {
  const std::string key = tile.SerializeAsString();
  std::vector<State::Download> stopped;
  {
    platform::foundation::MutexLock lock(state_->mutex);
    for (auto it = state_->downloads.begin(); it != state_->downloads.end();) {
      auto container = it->second.container.lock();
      if (it->second.key != key || (container != nullptr && container->IsAttached())) {
        ++it;
        continue;
      }
      stopped.push_back(std::move(it->second));
      // Removing the entry under the lock is what settles the download: if its completion still
      // comes, settle returns false there and it does nothing more.
      it = state_->downloads.erase(it);
    }
  }
  // Must be the same test as in DoRequest, or the wrong count would go down. The keys are equal,
  // so the answer holds for every download stopped here.
  const bool root = tile.zoom() == 0 && tile.x() == 0 && tile.y() == 0;
  for (const State::Download& download : stopped) {
    // Not under the lock: a fetcher may call back while it stops. Stopped without its
    // completion, so this is its end: no failure, no image.
    download.fetcher->stopFetching();
    Stop(download.timer);
    platform::dispatch::Queue::main()->async(State::countEnded(state_, root));
  }
}

void KVTJetloTileService::DoRequest(const std::shared_ptr<State>& state,
                                    const std::shared_ptr<TileContainer>& container) {
  std::shared_ptr<IVTimerMetric> timer =
      state->metrics != nullptr ? state->metrics->pavoraTileLoadTime() : nullptr;
  std::shared_ptr<IVCounterMetric> failures =
      state->metrics != nullptr ? state->metrics->pavoraTileLoadFailureCount() : nullptr;
  // Withdrawn while the configuration loaded: nothing to fetch it for.
  if (!container->IsAttached()) return;
  Start(timer);
  // Read once, so that the URL, the root test and the table key are taken from the same copy of
  // the tile.
  const api::Tile tile = container->RawRequest();
  std::string url;
  {
    platform::foundation::MutexLock lock(state->mutex);
    url = pio::GetTileUrl(state->configuration, tile);
  }
  // Decided once, when the download starts: the completion may find the request gone.
  const bool root = tile.zoom() == 0 && tile.x() == 0 && tile.y() == 0;
  {
    platform::foundation::MutexLock lock(state->mutex);
    // Raised before the fetch starts, so that the matching decrement cannot run first and take the
    // count below zero.
    ++(root ? state->pendingRoot : state->pendingNonRoot);
  }
  // Posted after the count is raised and with the mutex released: an observer that asks for the
  // pending counts needs that mutex.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTJetloPendingLoadNotification);
  std::weak_ptr<State> weakState = state;
  // The one decrement that balances the increment above. Each way a download can end must queue it
  // once, or the tile would stay pending for good; Cancel queues its own.
  const std::function<void()> completed = State::countEnded(weakState, root);
  platform::foundation::URLRequest request = platform::foundation::URLRequest::withURLString(url);
  request.setMaximumBodyBytes(kMaximumTileBytes);
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher =
      state->fetcherService != nullptr ? state->fetcherService->fetcherWithRequest(request)
                                       : nullptr;
  // No entry was made in the table yet, so there is nothing to settle: the request completes with
  // a null image and the count goes down as usual.
  if (fetcher == nullptr) {
    if (failures != nullptr) failures->increment();
    container->OnComplete(nullptr);
    Stop(timer);
    platform::dispatch::Queue::main()->async(completed);
    return;
  }
  fetcher->setRetryEnabled(true);
  fetcher->setAuthorizer(nullptr);
  fetcher->setComment("Pavora Tile Request");
  uint64_t serial;
  {
    platform::foundation::MutexLock lock(state->mutex);
    serial = state->nextDownload++;
    // Entered before the fetch begins. A completion that came before its entry would find nothing
    // to settle and be taken for a cancelled download, leaving the request unanswered.
    state->downloads[serial] = {tile.SerializeAsString(), container, fetcher, timer};
  }
  // Holds the container so that it lasts until the result is delivered, but not the fetcher, which
  // would otherwise own a handler that owns it. When the service has gone there is no table to
  // settle against, and the result is still delivered.
  auto fetched = [weakState, serial, container, timer, failures,
                  completed](std::shared_ptr<platform::foundation::Data> data,
                             std::optional<platform::foundation::Error> error) {
    // Cancelled meanwhile: the cancelling settled it.
    if (auto alive = weakState.lock(); alive != nullptr && !alive->settle(serial)) return;
    if (error.has_value() || data == nullptr) {
      if (failures != nullptr) failures->increment();
      container->OnComplete(nullptr);
      Stop(timer);
      platform::dispatch::Queue::main()->async(completed);
      return;
    }
    // Decoding is moved off the fetcher's callback. The captured `data` keeps the bytes alive,
    // since DecodeImage only gets a view of them.
    platform::dispatch::Queue::global(platform::foundation::QualityOfService::kBackground)
        ->async([container, timer, completed, data] {
          // Bytes that do not decode complete the request with a null image, as a failed fetch
          // does.
          container->OnComplete(pio::DecodeImage(data->view(), api::ColorSpaceUnspecified,
                                                 geo_imagery_viewer::pano::TileSpec::kMaxTileSide));
          // Queued after the image has been handed over, so an observer that redraws on this
          // notification finds it delivered.
          platform::dispatch::Queue::main()->async([completed] {
            platform::foundation::NotificationCenter::defaultCenter()->postNotification(
                kJetloNetworkLoadNotification);
            completed();
          });
          // The time measured covers the download and the decoding, but not the wait for the main
          // queue.
          Stop(timer);
        });
  };
  // Comes last because the handler may run as soon as the fetch begins, and by then the count and
  // the table entry must be in place.
  fetcher->beginFetchWithCompletionHandler(std::move(fetched));
}
