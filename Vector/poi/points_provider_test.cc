/*
 * Feeds point lists and renderer callbacks to the points provider, then inspects what the ops
 * provider holds as a result. The Fixture wires the two together, and its Registered() flattens
 * the current message into a list of labels whose count and fields the cases compare. The cases
 * cover building and replacing a message, dropping points by kind or position, and withdrawing and
 * restoring labels around a renderer's end.
 */
#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/poi/KVTPointsEntityProviderImpl.h"
#include "platform_messages/object_array.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace kvt_points_provider_test {

using kvtcore::vector::ColoredPoint;

// Member order matters: the resource directory is in place before the providers are built, and
// points is constructed from ops.
struct Fixture {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  std::shared_ptr<KVTClientVectorOpsEntityProviderImpl> ops =
      KVTClientVectorOpsEntityProviderImpl::initWithResourceManager(nullptr, nullptr, nullptr);
  std::shared_ptr<KVTPointsEntityProviderImpl> points =
      KVTPointsEntityProviderImpl::initWithMap(ops, nullptr);

  // The labels of the one registered message; none when nothing is registered.
  std::vector<const KVTx_LQVCLabelRenderOp*> Registered() const {
    std::vector<const KVTx_LQVCLabelRenderOp*> labels;
    if (ops->registeredOpsCount() == 0) return labels;
    // A second registration would mean that an earlier message was left behind, so the case stops
    // here.
    REQUIRE(ops->registeredOpsCount() == 1);
    const auto& message = points->pointLabelCVOs();
    REQUIRE(message != nullptr);
    CHECK(ops->registrationIDForOps(message).has_value());
    const ZRCObjectArray* list = message->labelGroup()->labelOpArray();
    for (uint64_t i = 0; i < list->count(); ++i) {
      // These are plain pointers that keep nothing alive; read them before the next setPoints
      // replaces the message.
      labels.push_back(list->objectAtIndexAs<KVTx_LQVCLabelRenderOp>(i));
    }
    return labels;
  }
};

std::string AccessibilityDescription(const KVTx_LQVCLabelRenderOp& label) {
  const auto* metadata =
      label.getExtension(KVTx_LQVCClientVectorTileExtensionsRoot::accessibilityMetadata())
          .objectAs<KVTx_LQVAccessibilityMetadata>();
  return metadata != nullptr ? std::string(metadata->labelAccessibilityDescription()) : "(none)";
}

TEST_CASE("points become one registered message, and replacing them replaces it") {
  Fixture f;
  // Each point is latitude, longitude, kind, required flag and minimum zoom. The first two share
  // kind 1 and differ in the last two fields; the third has kind 5.
  f.points->setPoints({{52.37, 4.89, 1, 0, 0}, {52.36, 4.90, 1, 1, 10}, {52.38, 4.88, 5, 0, 0}});
  const auto first = f.Registered();
  REQUIRE(first.size() == 3);
  const auto& message = *f.points->pointLabelCVOs();
  CHECK(message.vertexEncoding() == 3);
  REQUIRE(message.multiZoomStyleTableArray()->count() == 1);
  // Two images and the (unused) title and subtitle text styles, shared by every dot.
  CHECK(message.multiZoomStyleTableArray()
            ->objectAtIndexAs<KVTx_LQVCMultiZoomStyleTable>(0)
            ->multiZoomStyleArray()
            ->count() == 4);
  // The style follows the kind: points 0 and 1 share one, point 2 has its own.
  CHECK(first[0]->multiZoomStyleIndex() == first[1]->multiZoomStyleIndex());
  CHECK(first[0]->multiZoomStyleIndex() != first[2]->multiZoomStyleIndex());
  // A required point has rank 0 and collision code 0: the labeler weighs it as an ordinary
  // label of the lowest rank. An ordinary dot has collision code 3 (required, may overlap).
  CHECK(first[1]->rank() == 0);
  // The low two bits of the attributes hold the collision code, so the mask ignores the other
  // flags.
  CHECK((first[1]->attributes() & 0x3) == 0);
  CHECK(first[0]->rank() == INT16_MAX);
  CHECK((first[0]->attributes() & 0x3) == 3);
  // The zoom is stored in eighths of a level: 10 x 8 = 80.
  CHECK(first[1]->minAdditionalZoomEighths() == 80);
  // Screen readers find each dot by its image's name.
  CHECK(AccessibilityDescription(*first[0]) == "measle_blank");
  CHECK(AccessibilityDescription(*first[2]) == "measle_A");

  // Holding a reference keeps the old message alive, so the lookup below cannot match a new
  // message at a reused address.
  const ZRCRef<KVTx_LQVCClientVectorOps> old = f.points->pointLabelCVOs();
  f.points->setPoints({{1, 2, 4, 0, 0}});
  CHECK(f.Registered().size() == 1);
  CHECK_FALSE(f.ops->registrationIDForOps(old).has_value());

  f.points->setPoints({});
  CHECK(f.ops->registeredOpsCount() == 0);
  CHECK(f.points->pointLabelCVOs() == nullptr);
}

TEST_CASE("points that cannot be shown are skipped and the others stay") {
  Fixture f;
  struct Case {
    const char* name;
    ColoredPoint point;
    bool shown;
  };
  // A is kind 5 and Y comes 24 letters later, so 5 + 24 = 29 is the highest kind shown; 30 is the
  // first one past it. An unusable minimum zoom does not drop a point, whereas an unusable
  // position does.
  const Case cases[] = {
      {"blank", {10, 10, 1, 0, 0}, true},
      {"letter A", {10, 10, 5, 0, 0}, true},
      {"letter Y", {10, 10, 29, 0, 0}, true},
      {"kind 0", {10, 10, 0, 0, 0}, false},
      {"kind 30", {10, 10, 30, 0, 0}, false},
      {"kind 255", {10, 10, 255, 0, 0}, false},
      {"latitude not a number", {NAN, 10, 1, 0, 0}, false},
      {"longitude infinite", {10, INFINITY, 1, 0, 0}, false},
      {"latitude past the pole", {91, 10, 1, 0, 0}, false},
      {"minimum zoom not a number", {10, 10, 1, 0, NAN}, true},
      {"minimum zoom past the maximum", {10, 10, 1, 0, 40}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The second point is valid in each round, so a count of 1 shows that only the bad point was
    // dropped.
    f.points->setPoints({c.point, {20, 20, 2, 0, 0}});
    CHECK(f.Registered().size() == (c.shown ? 2u : 1u));
  }
  CHECK(KVTPointsEntityProviderImpl::iconNameForKind(5) == "measle_A");
  CHECK(KVTPointsEntityProviderImpl::iconNameForKind(29) == "measle_Y");

  // With its only point rejected, the provider registers nothing rather than an empty message.
  f.points->setPoints({{10, 10, 0, 0, 0}});
  CHECK(f.ops->registeredOpsCount() == 0);
}

TEST_CASE("labels live while a renderer does") {
  Fixture f;
  // Ending a renderer before there are any points must not keep the following setPoints from
  // registering.
  f.points->willDestroyRenderer(nullptr);
  f.points->setPoints({{10, 10, 3, 0, 0}});
  REQUIRE(f.Registered().size() == 1);
  f.points->willDestroyRenderer(nullptr);
  CHECK(f.ops->registeredOpsCount() == 0);
  // No setPoints comes in between, so the provider has to remember its points while no message is
  // registered.
  f.points->didResumeRenderer(nullptr);
  CHECK(f.Registered().size() == 1);
}

}  // namespace kvt_points_provider_test
