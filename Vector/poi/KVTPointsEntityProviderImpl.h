#pragma once

// KVTPointsEntityProviderImpl: coloured map dots (points) as labels that the labeler places like
// the map's own labels, hiding map labels they collide with. Every point becomes a label render
// operation through the point-of-interest builder; all of them travel as one client vector
// operations message, sharing one inline style table (so equal dots share one style), registered
// with the map's client-vector-ops provider. The provider draws nothing itself.
//
// Labels exist only while a renderer exists: creating or resuming it builds them, destroying it
// removes them. Replacing the points replaces the message: the old one is removed before the new
// one is registered, so at most one message of this provider is registered at a time.
//
// A point's icon kind names its image (1 "measle_blank", 2 "measle_blank_small", 3
// "measle_blank_tiny", 4 "measle_dot", 5-29 "measle_A" to "measle_Y"); a point of any other kind,
// at a position that is not a number, or whose image is missing is skipped; the others still
// show. Images are kept as data URIs by name for the provider's lifetime (at most 29 of them).
// A dot's label carries that image name as its accessibility description, so assistive
// technologies find the dots among the map's labels.
//
// Threads: main thread only, like every entity provider.

#include "Vector/base/KVTMapEntityProviders.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTClientVectorOpsEntityProviderImpl;
class KVTCoreClientParameters;
class KVTPointOfInterestBuilder;
class KVTx_LQVCClientVectorOps;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMultiZoomStyleTable;

class KVTPointsEntityProviderImpl final : public KVTPointsEntityProvider {
 public:
  using ClientVectorOpsProvider = std::weak_ptr<KVTClientVectorOpsEntityProviderImpl>;

  // The map's client-vector-ops provider is where the labels go; the client parameters are not
  // kept.
  static std::shared_ptr<KVTPointsEntityProviderImpl>
  initWithMap(ClientVectorOpsProvider clientVectorOps,
              const std::shared_ptr<KVTCoreClientParameters>& clientParameters);
  explicit KVTPointsEntityProviderImpl(ClientVectorOpsProvider clientVectorOps);
  ~KVTPointsEntityProviderImpl() override;

  const std::vector<kvtcore::vector::ColoredPoint>& points() const override { return points_; }
  void setPoints(std::vector<kvtcore::vector::ColoredPoint> points) override;

  void updatePoints();
  void deletePointLabels();
  void updatePointLabels();
  // The message registered now, or null.
  const ZRCRef<KVTx_LQVCClientVectorOps>& pointLabelCVOs() const { return point_label_cvos_; }

  // Per point; the altitude flag is accepted and not used.
  ZRCRef<KVTx_LQVCLabelRenderOp> labelForPoint(const kvtcore::vector::ColoredPoint& point,
                                               bool includeAltitude,
                                               KVTx_LQVCMultiZoomStyleTable& inlineStyleTable);
  std::shared_ptr<KVTPointOfInterestBuilder>
  POIBuilderForPoint(const kvtcore::vector::ColoredPoint& point, const std::string& imageURL,
                     bool includeAltitude) const;
  // The point's image as a data URI; nothing for a kind without an image.
  std::optional<std::string> imageURLForPoint(const kvtcore::vector::ColoredPoint& point);
  // The image name of an icon kind; empty for a kind without one.
  static std::string iconNameForKind(uint8_t kind);

  // KVTEntityProvider.
  bool supportsMetal() const override { return true; }
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;

 private:
  std::vector<kvtcore::vector::ColoredPoint> points_;
  const ClientVectorOpsProvider client_vector_ops_;
  ZRCRef<KVTx_LQVCClientVectorOps> point_label_cvos_;
  // Icon name to data URI; an image that could not be made is remembered as empty.
  std::map<std::string, std::string, std::less<>> icon_name_to_encoded_url_;
};
