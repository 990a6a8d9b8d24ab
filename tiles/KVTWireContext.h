#pragma once

// KVTWireContext: the decoding context of one vector tile or of one set of client-injected
// vector operations. A tile context holds the tile's coordinates, its tile options (how its
// vertex blobs are packed) and its style table; a world-based context holds a world-based
// vertex encoding and a style table and no tile. The vertex decoders choose their form from it;
// feature unpacking asks it for each operation's render-op info.
//
// Immutable; read from any thread. It lives as long as the decoding of its tile or operations.

#include "maps/shared/vuvizar/core/wire_context.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTRenderOpInfo.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class KVTStyleTableInternals;
class KVTTileCoords;
class KVTx_LQVCTileOptions;
class KVTx_ZRCExtensionDescriptor;
class KVTx_ZRCMessage;

// One entry of the extension mappings: the feature-metadata field named by `key` (its accessor
// name) takes the operation's value of `extension` when the operation has it.
struct KVTRenderOpExtensionMapping {
  std::string_view key;
  const KVTx_ZRCExtensionDescriptor* extension;
};
using KVTRenderOpExtensionMappings = std::vector<KVTRenderOpExtensionMapping>;

class KVTWireContext final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<const KVTWireContext>
  initWithTileCoords(std::shared_ptr<const KVTTileCoords> tileCoords,
                     ZRCRef<KVTx_LQVCTileOptions> tileOptions,
                     std::shared_ptr<KVTStyleTableInternals> styleTable);
  static std::shared_ptr<const KVTWireContext>
  initWithWorldBasedVertexEncoding(uint64_t encoding,
                                   std::shared_ptr<KVTStyleTableInternals> styleTable);

  KVTWireContext(Private, bool clientInjected, std::shared_ptr<const KVTTileCoords> tileCoords,
                 ZRCRef<KVTx_LQVCTileOptions> tileOptions, uint64_t worldBasedVertexEncoding,
                 std::shared_ptr<KVTStyleTableInternals> styleTable);
  ~KVTWireContext() override;

  // The mappings areas pass (indoor building and indoor relation) and the ones points of
  // interest pass (ad, incident, indoor relation, entity and visual element metadata).
  static const KVTRenderOpExtensionMappings& areaExtensionMappings();
  static const KVTRenderOpExtensionMappings& pointOfInterestExtensionMappings();

  // The render-op info of an area, line, point, label, volume or raster operation (any other
  // message gives zero draw order and no metadata). Mappings may be null; a mapping whose
  // extension belongs to another operation class is passed over.
  std::shared_ptr<const KVTRenderOpInfo>
  renderOpInfoFromProtoRenderOp(const KVTx_ZRCMessage& op,
                                const KVTRenderOpExtensionMappings* mappings = nullptr) const;

  const std::shared_ptr<const KVTTileCoords>& tileCoords() const { return tileCoords_; }
  KVTx_LQVCTileOptions* tileOptions() const { return tileOptions_.get(); }
  uint64_t worldBasedVertexEncoding() const { return worldBasedVertexEncoding_; }
  const std::shared_ptr<KVTStyleTableInternals>& styleTable() const { return styleTable_; }
  bool clientInjected() const { return clientInjected_; }
  bool hasWorldBasedCoordinates() const { return tileCoords_ == nullptr; }

  // What the map core's overlay decoders read of this context: the tile-local encoding of a
  // tile context, the world-based encoding of a world-based one.
  vuvizar::overlay::WireContext overlayWireContext() const;

 private:
  const bool clientInjected_;
  const std::shared_ptr<const KVTTileCoords> tileCoords_;
  const ZRCRef<KVTx_LQVCTileOptions> tileOptions_;
  const uint64_t worldBasedVertexEncoding_;
  const std::shared_ptr<KVTStyleTableInternals> styleTable_;
};

using KVTWireContextPtr = std::shared_ptr<const KVTWireContext>;
