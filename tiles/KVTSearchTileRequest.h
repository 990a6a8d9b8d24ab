#pragma once

// The search-result tile type's request and request builder. A search tile request tells its
// delegate (the builder) of every delivery attempt, reached or not, so the builder can hand the
// features and label candidates of each search tile to its own delegate (the search layer)
// even when the requester has gone.
//
// Threads: delegates are held weakly and called on the thread that delivers (the tile
// service's queues), with the request's lock held: they must not call back into the request.

#include "tiles/KVTTileRequestBuilder.h"

#include <memory>
#include <vector>

class KVTSearchTileRequest;
class KVTSearchTileRequestBuilder;
namespace vuvizar::labeler {
class LabelCandidates;
}  // namespace vuvizar::labeler

class KVTSearchTileRequestDelegate {
 public:
  virtual ~KVTSearchTileRequestDelegate() = default;
  virtual void searchTileRequest(KVTSearchTileRequest& request, int32_t status,
                                 KVTTileService* tileService, const KVTModelTile& tile) = 0;
};

class KVTSearchRequestBuilderDelegate {
 public:
  virtual ~KVTSearchRequestBuilderDelegate() = default;
  // The search tile's features (its did-fetch-features message).
  virtual void searchRequestBuilder(
      KVTSearchTileRequestBuilder& builder,
      const std::vector<std::shared_ptr<platform::foundation::Object>>& features) = 0;
  // Its label candidates, when it has a factory for them (did-fetch-label-candidates).
  virtual void searchRequestBuilder(
      KVTSearchTileRequestBuilder& builder,
      const std::shared_ptr<vuvizar::labeler::LabelCandidates>& labelCandidates) = 0;
};

class KVTSearchTileRequest final : public KVTTileRequest {
 public:
  static std::shared_ptr<KVTSearchTileRequest> initWithTileCoords(
      KVTTileCoordsPtr coords, std::optional<KVTTileRequestParams> extraRequestParams,
      ZRCRef<KVTx_ZRCInt32Array> paintExperiments, std::optional<std::string> legalCountry,
      int32_t fetchType, KVTTileCallbackTarget target, KVTTileCallback callback, bool isDarkLaunch);
  using KVTTileRequest::KVTTileRequest;

  std::shared_ptr<KVTSearchTileRequestDelegate> delegate() const { return delegate_.lock(); }
  // Set once, right after creation, before the request is shared.
  void setDelegate(std::weak_ptr<KVTSearchTileRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                     const KVTModelTile& tile) override;

 private:
  std::weak_ptr<KVTSearchTileRequestDelegate> delegate_;
};

class KVTSearchTileRequestBuilder final
    : public KVTVectorTileRequestBuilder,
      public KVTSearchTileRequestDelegate,
      public std::enable_shared_from_this<KVTSearchTileRequestBuilder> {
 public:
  bool enablePartialZoomPlacement() const { return enablePartialZoomPlacement_; }
  void setEnablePartialZoomPlacement(bool enable) { enablePartialZoomPlacement_ = enable; }
  std::shared_ptr<KVTSearchRequestBuilderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTSearchRequestBuilderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // A KVTSearchTileRequest whose delegate is this builder (which must be held by a
  // std::shared_ptr).
  KVTTileRequestPtr
  tileRequestForTileService(KVTPaintTileServing& tileService, const KVTTileCoordsPtr& tileCoords,
                            std::optional<KVTTileRequestParams> extraRequestParams,
                            int32_t fetchType, KVTTileCallbackTarget target,
                            KVTTileCallback callback) override;
  // Adds full spotlight unless the vector-maps parameters turn the tactile styler off.
  ZRCRef<KVTx_RNVMapTileRequestHeader>
  tileRequestHeaderForTileService(KVTPaintTileServing& tileService, int32_t fetchType,
                                  int32_t dataVersion) override;
  ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing& tileService,
                                     const std::vector<KVTTileRequestPtr>& tileRequests,
                                     int32_t fetchType) override;

  void searchTileRequest(KVTSearchTileRequest& request, int32_t status, KVTTileService* tileService,
                         const KVTModelTile& tile) override;

 private:
  // Written while the search layer sets up, before requests are made.
  bool enablePartialZoomPlacement_ = false;
  std::weak_ptr<KVTSearchRequestBuilderDelegate> delegate_;
};
