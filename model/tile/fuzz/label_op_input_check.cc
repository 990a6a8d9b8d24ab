/*
 * Parses fuzz bytes as a label render operation, unpacks it into a point of interest and aborts if
 * the result breaks a rule its users rely on. The first byte selects the wire context and the rest
 * goes to the parser together with a shared extension registry. After the point itself is checked,
 * its alternate representations are checked one by one and then merged back with it, which
 * exercises the merge on the same input.
 */
#include "model/tile/fuzz/label_op_input_check.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/message.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace kvt_fuzz {
namespace label_op_check_internal {

// Prints the broken rule to stderr before aborting, so that the output names the check that
// failed.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "label op check failed: %s\n", what);
    std::abort();
  }
}

// Built once on first use and kept for the life of the process, so repeated inputs don't pay for
// registration again. The initialisation of a local static is thread-safe, and since the registry
// is not deleted, it stays valid during shutdown too.
const KVTx_ZRCExtensionRegistry* DecoderRegistry() {
  static const KVTx_ZRCExtensionRegistry* registry = [] {
    auto* r = new KVTx_ZRCExtensionRegistry();
    r->addExtensions(KVTx_LQVCClientVectorTileExtensionsRoot::extensionRegistry());
    r->addExtensions(KVTx_LQVCLegendNamedStyleClientExtensionsRoot::extensionRegistry());
    return r;
  }();
  return registry;
}

KVTWireContextPtr ContextFor(uint8_t selector) {
  // An odd selector keeps its upper seven bits as the encoding: 7 gives encoding 3.
  if (selector & 1) return KVTWireContext::initWithWorldBasedVertexEncoding(selector >> 1, nullptr);
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  // An even selector serves as both encoding and zoom: 42 gives encoding 2 (42 % 4) and zoom 5 (42
  // / 8). The largest, 254, gives zoom 31.
  options->setVertexEncoding(static_cast<LQVCVertexEncoding>(selector % 4));
  options->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(selector / 8, 0, 0),
                                            std::move(options), nullptr);
}

}  // namespace label_op_check_internal

std::string CheckLabelOpInput(const uint8_t* data, size_t size) {
  using namespace label_op_check_internal;
  // Must come first: the code below reads data[0], and size - 1 would wrap around for an empty
  // input.
  if (size == 0) return "refused";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<platform::foundation::Error> error;
  // The registry lets the parser recognise the extension fields, among them the entity metadata
  // that the deduping check asks for below.
  ZRCRef<KVTx_LQVCLabelRenderOp> op =
      ZRCParseFromData<KVTx_LQVCLabelRenderOp>(bytes, DecoderRegistry(), &error);
  if (op == nullptr) return "refused";

  const KVTWireContextPtr context = ContextFor(data[0]);
  const auto poi =
      KVTPointOfInterest::unpackedPOIWithProto(*op, *context, context->clientInjected());
  Require(poi->rank() >= 0, "rank below 0");
  Require(poi->maxZoomLevel() != -1, "maximum zoom of -1 kept");
  Require(poi->relativePositions().size() <= 1, "more than one relative position");
  Require(poi->style() != nullptr && poi->layoutStyle() != nullptr, "no style");
  // An empty key is accepted just when the operation carries entity metadata; otherwise the point
  // would have nothing to be deduplicated by.
  Require(!poi->dedupingKey().empty() ||
              op->hasExtension(KVTx_LQVCClientVectorTileExtensionsRoot::entityMetadataForLabel()),
          "empty deduping key without an entity query");
  for (const auto& representation : poi->alternateRepresentations()) {
    Require(representation->minZoomLevel() != -1, "representation without minimum zoom");
    Require(representation->rank() >= 0, "representation rank below 0");
  }
  // Starts after the loop above has passed every representation, so a merge here works on
  // representations whose zoom and rank were already checked.
  for (const auto& representation : poi->alternateRepresentations()) {
    const auto merged = KVTPointOfInterest::mergePOI(*poi, *representation);
    Require(merged->alternateRepresentations().empty(), "merged point keeps alternates");
  }
  // The description must hold text. The results of the calls after it are dropped: they only have
  // to run to the end on whatever was unpacked.
  Require(!poi->description().empty(), "no description");
  (void)poi->fullFeatureID();
  (void)poi->query();
  (void)poi->isPromoted();
  (void)poi->paintInjectionSearchResultScore();
  return "unpacked";
}

}  // namespace kvt_fuzz
