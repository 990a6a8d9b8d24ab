#pragma once

// The engine's panorama tile service and the two helpers it shares: `GetTileUrl`, which fills
// the server's tile URL templates, and `DecodeImage`, which turns JPEG or PNG bytes into the
// engine's RGBA image (premultiplied alpha, bytes in the order R, G, B, A, rows top to bottom).
//
// A tile request: the configuration comes from the imagery-viewer client parameters, built
// once the client parameters are known; then the tile downloads with the kit's session
// fetcher, decodes on a background queue and goes to the engine through its request
// container, which drops it once the engine has withdrawn the request. A failed download or
// undecodable bytes complete the request with a null image; nothing is retried here.
//
// Withdrawn requests: the engine destroys a request it no longer wants and then cancels its
// tile; the downloads of that tile whose requests are gone stop there (a view swept across a
// photo would otherwise leave a fetch behind for every tile it passed), and one withdrawn
// before its download began never starts. A download the engine still waits for runs to its
// end.
//
// Counting: "root" is the tile of zoom 0 at (0, 0). A started download increments the root or
// the non-root count, and its completion or its stop decrements the same count on the main
// queue.
// "kKVTJetloPendingLoadNotification" is posted when a download starts, and
// "kJetloNetworkLoadNotification" (on the main queue) after a tile was decoded and handed over.
//
// Bad input: ids and product ids come from replies and from host strings, so every byte of them
// outside RFC 3986's unreserved set is percent-encoded in the URL. Bytes that are neither JPEG
// nor PNG, or an image over the largest tile side the engine takes, decode to null.
//
// Threads: Request from any thread; counts are locked; late completions of a destroyed service
// touch nothing of it.

#include "geo/imagery/viewer/render/api/platform.h"
#include "panorama/services/request_container.h"
#include "panorama/services/services_config.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class IVMetrics;
class KVTServices;
class KVTx_HBXSessionFetcherServiceProtocol;

inline constexpr char kKVTJetloPendingLoadNotification[] = "kKVTJetloPendingLoadNotification";

namespace geo_imagery_viewer::platform_ios {

// The tile's URL: frontend 7 decorates the photo's own base URL; any other frontend fills the
// first template of its frontend. No template: logs "Error constructing tile URL, unknown
// frontend %d." and gives "".
std::string GetTileUrl(const ServicesConfig& configuration, const api::Tile& tile);
// Every byte outside letters, digits and "-", ".", "_", "~" as "%XX".
std::string PercentEncodeURLComponent(std::string_view text);
// Null when the bytes are neither JPEG nor PNG, or when their header declares a side over
// `maxSide` (refused before any pixel is decoded: the largest image the engine takes for the
// request, a tile's `pano::TileSpec::kMaxTileSide` or an icon's `api::kMaxIconImageSide`). sRGB
// is recorded as sRGB; any other request is recorded as device RGB.
std::unique_ptr<api::Image> DecodeImage(std::string_view bytes, int32_t colorSpace,
                                        int32_t maxSide);

}  // namespace geo_imagery_viewer::platform_ios

class KVTJetloTileService final : public geo_imagery_viewer::api::TileService {
 public:
  // `metrics` may be null; the services are held weakly (the client-parameter check).
  KVTJetloTileService(std::shared_ptr<IVMetrics> metrics,
                      const std::shared_ptr<KVTServices>& services,
                      std::shared_ptr<KVTx_HBXSessionFetcherServiceProtocol> fetcherService);
  ~KVTJetloTileService() override;

  void Request(geo_imagery_viewer::api::Request<geo_imagery_viewer::api::Tile,
                                                geo_imagery_viewer::api::Image>* request) override;
  // Stops the downloads of `tile` whose requests the engine has destroyed.
  void Cancel(const geo_imagery_viewer::api::Tile& tile) override;

  int32_t GetPendingRootTileRequestCount() const;
  // Non-root requests only.
  int32_t GetPendingRequestCount() const;

 private:
  struct State;
  using TileRequest = geo_imagery_viewer::api::Request<geo_imagery_viewer::api::Tile,
                                                       geo_imagery_viewer::api::Image>;

  using TileContainer = geo_imagery_viewer::api::RequestContainer<geo_imagery_viewer::api::Tile,
                                                                  geo_imagery_viewer::api::Image>;
  static void DoRequest(const std::shared_ptr<State>& state,
                        const std::shared_ptr<TileContainer>& container);

  // Shared with the blocks of every download, which hold it weakly: it dies with the service.
  const std::shared_ptr<State> state_;
  const std::weak_ptr<KVTServices> services_;
};
