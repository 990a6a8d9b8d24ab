#pragma once

// KVTMarkupProvider: the entity provider through which the map view puts the host's shapes on
// the map: polylines (coloured spans on GL, styled multi-zoom strokes, a riding sprite),
// polygons and circles, ground overlays (an image over bounds or at a point).
//
// Every operation turns its arguments into one overlay instance, gives it a 64-bit item
// identifier and queues it on the provider's markup behaviour, which applies the change on the
// rendering thread at the next frame. Identifier 0 asks for a new item: it takes the next value
// of one counter shared by every provider of the process (1 first). A non-zero identifier
// replaces the item of that identifier (or adds it under it). Each operation returns the
// item's identifier, 0 when its arguments are refused and nothing was queued.
//
// A tappable item also gets a tap item, handed to the bound entity UI handler when the
// behaviour takes the instance in (replaced in one step when the item is replaced); a tap on
// it reaches the one tap target set with setTapHandler.
//
// Thread safety: main thread only (the identifier counter has no lock). The operations only
// queue work; the behaviour's locks make that safe against the rendering thread.
//
// Labeling hints (bands that labels keep clear of) are not drawn here: they go as client vector
// operations to the sink an embedding sets, and without one they are dropped.

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/base/KVTMapEntityProviders.h"
#include "corelib/container/flat_hash_set.h"
#include "Vector/overlays/markup_values.h"
#include "model/polyline/KVTPolylineDrawStyle.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KVTServerResourceSource;
class KVTIconDrawStyle;
class KVTLine;
class KVTPolygon2D;
class KVTPolygonDrawStyle;
class KVTPolyline2D;
class KVTStyleTableProtocol;

namespace kvtcore::model {
class Point2D;
class WrappedRectangle2D;
}  // namespace kvtcore::model
namespace kvtcore::vector {
class KVTMarkupBehavior;
class KVTMarkupInstance;
}  // namespace kvtcore::vector
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTMarkupProvider final : public platform::foundation::Object,
                                public KVTEntityProvider,
                                public KVTClientVectorOpTapDelegate {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using ImagePtr = std::shared_ptr<platform::uikit::Image>;
  using ImageDictionary = std::map<std::string, ImagePtr>;
  using StyleTablePtr = std::shared_ptr<const KVTStyleTableProtocol>;
  using Lines = std::vector<std::shared_ptr<KVTLine>>;
  // The tap target's action: called with the target, the provider and the tapped item.
  using TapSelector = std::function<void(const std::shared_ptr<void>& target,
                                         KVTMarkupProvider& provider, uint64_t itemID)>;

  // Every overlay entity goes into the bin of `passID`.
  static std::shared_ptr<KVTMarkupProvider>
  initWithPassID(int64_t passID, std::shared_ptr<KVTServerResourceSource> resourceManager);
  KVTMarkupProvider(Private, int64_t passID,
                    std::shared_ptr<KVTServerResourceSource> resourceManager);
  ~KVTMarkupProvider() override;

  // KVTEntityProvider
  void didCreateRenderer(
      kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
      kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  std::shared_ptr<KVTEntityUIHandler> entityUIHandler() const { return entity_ui_handler_.lock(); }

  // A polyline in colour spans, drawn on GL (with Metal active it draws nothing).
  uint64_t setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline,
                       const std::vector<kvtcore::vector::ColorSpan>& style,
                       const ImagePtr& textureImage, float width,
                       kvtcore::vector::MarkupRevealOptions revealOptions, bool tappable,
                       uint32_t priority, uint64_t itemID, KVTEntityTapPriority tapPriority);
  // A styled polyline of every zoom; with a named sprite, the sprite rides at its revealed end.
  // 0 without a polyline or a style.
  uint64_t
  setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline, const std::set<int32_t>& fixedIndices,
              const KVTPolylineDrawStyle::StylePtr& style, const StyleTablePtr& globalStyleTable,
              uint32_t startCap, uint32_t endCap, const kvtcore::vector::MarkupSprite& sprite,
              kvtcore::vector::MarkupRevealOptions revealOptions, bool tappable, int32_t scaleMode,
              uint32_t priority, uint64_t itemID, KVTEntityTapPriority tapPriority);
  uint64_t setPolyline(const std::shared_ptr<KVTPolyline2D>& polyline,
                       const std::set<int32_t>& fixedIndices,
                       const KVTPolylineDrawStyle::StylePtr& style,
                       const StyleTablePtr& globalStyleTable, uint32_t startCap, uint32_t endCap,
                       kvtcore::vector::MarkupRevealOptions revealOptions, bool tappable,
                       int32_t scaleMode, uint32_t priority, uint64_t itemID,
                       KVTEntityTapPriority tapPriority);
  // 0 for an empty vector.
  uint64_t setPolylines(const std::vector<kvtcore::vector::MarkupPolyline>& polylines,
                        const StyleTablePtr& globalStyleTable,
                        kvtcore::vector::MarkupRevealOptions revealOptions, bool ignoreStyleZ,
                        bool tappable, int32_t scaleMode, uint32_t priority, uint64_t itemID,
                        KVTEntityTapPriority tapPriority);
  // Lines with their own styles (the map view's polylines under Metal). 0 without a style table
  // or lines. A non-null image dictionary gives the strokes' images by texture name.
  uint64_t setLines(const Lines& lines, const StyleTablePtr& styleTable, bool tappable,
                    bool autoSimplify, uint32_t priority, uint64_t itemID,
                    KVTEntityTapPriority tapPriority, float minZoom,
                    const std::shared_ptr<const ImageDictionary>& imageDictionary);
  // 0 without a style or when the polygon has no contour.
  uint64_t setPolygon(const std::shared_ptr<KVTPolygon2D>& polygon,
                      const std::shared_ptr<const KVTPolygonDrawStyle>& style, bool tappable,
                      int32_t scaleMode, uint32_t priority, uint64_t itemID,
                      KVTEntityTapPriority tapPriority);
  // A ground overlay over world bounds.
  uint64_t setIcon(const kvtcore::model::WrappedRectangle2D& bounds,
                   const std::shared_ptr<const KVTIconDrawStyle>& style, bool tappable,
                   uint32_t priority, uint64_t itemID, const std::string& name,
                   KVTEntityTapPriority tapPriority);
  // A ground overlay at a world point, drawn at the image's own pixel size.
  uint64_t setIconAtPoint(const kvtcore::model::Point2D& point,
                          const std::shared_ptr<const KVTIconDrawStyle>& style, bool tappable,
                          uint32_t priority, uint64_t itemID, const std::string& name,
                          KVTEntityTapPriority tapPriority);

  // Hands `polyline` to the client vector operations sink as a band that labels avoid, 10
  // density-independent points wide, one piece per style span. Answers the sink's identifier,
  // 0 without a sink or when the sink refused it. `priority` is accepted for symmetry with the
  // other operations and not used.
  uint64_t setLabelingHint(const kvtcore::vector::MarkupPolyline& polyline, uint32_t priority);
  void setClientVectorOps(std::shared_ptr<KVTClientVectorOps> clientVectorOps) {
    client_vector_ops_ = std::move(clientVectorOps);
  }
  // The identifiers the sink gave to this provider's hints.
  const KVTx_corex::flat_hash_set<uint64_t>& addedClientVectorOps() const { return added_cvos_; }

  // KVTClientVectorOpTapDelegate: hints draw nothing that could be tapped.
  void renderOpWasTapped(const KVTx_ZRCMessage&,
                         const std::shared_ptr<kvtcore::vector::LabelableFeature>&) override {}

  void removeItemWithID(uint64_t itemID);
  void clearItems();
  // Distances in the line's own length units.
  void setConsumedDistance(double distance, uint64_t itemID);
  void setRevealedDistance(double distance, uint64_t itemID);
  void cancelRevealAnimationForItemWithID(uint64_t itemID);
  double timeBeforeRevealStartsForItemWithID(uint64_t itemID);
  double timeBeforeRevealCompletesForItemWithID(uint64_t itemID);

  // The target is held weakly; with no live target a tap does nothing.
  void setTapHandler(std::weak_ptr<void> target, TapSelector selector);
  // Called by a tap item of this provider.
  void itemTapped(uint64_t itemID);

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::KVTMarkupBehavior>& behavior() const {
    return behavior_;
  }

 private:
  std::weak_ptr<KVTMarkupProvider> weakSelf();
  // SwapInstance for a caller's identifier, AddInstance for a new one.
  void queue(uint64_t requestedID,
             const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::KVTMarkupInstance>& instance);
  // The two icon operations: placed over bounds or at a point.
  template <typename Placement>
  uint64_t setIconPlaced(const Placement& placement,
                         const std::shared_ptr<const KVTIconDrawStyle>& style, bool tappable,
                         uint32_t priority, uint64_t itemID, const std::string& name,
                         KVTEntityTapPriority tapPriority);

  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::KVTMarkupBehavior> behavior_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  std::shared_ptr<KVTClientVectorOps> client_vector_ops_;
  KVTx_corex::flat_hash_set<uint64_t> added_cvos_;
  std::weak_ptr<KVTEntityUIHandler> entity_ui_handler_;
  std::weak_ptr<void> tap_target_;
  TapSelector tap_selector_;
  const int64_t pass_id_;
};
