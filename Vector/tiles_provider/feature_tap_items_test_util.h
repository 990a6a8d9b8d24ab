#pragma once

// Stand-ins for tests of feature tap items: the model feature of a callout (the callout renderer
// makes the real ones) and the metadata of a placed label that names a map feature.

#include "Vector/tiles/KVTModelFeature.h"
#include "platform/foundation/object.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <memory>
#include <string_view>

namespace kvt_feature_tap_items_testing {

class CalloutFeature : public platform::foundation::Object, public KVTModelFeature {
 public:
  uint32_t type() const override { return 50; }
  const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const override { return info_; }
  int16_t rank() const override { return 0; }
  KVTModelFeatureStylePtr style() const override { return nullptr; }
  uint64_t clickability() const override { return kKVTFeatureClickableByData; }
  int32_t clientStylerRevisionNum() const override { return 0; }
  void setClientStylerRevisionNum(int32_t) override {}

 private:
  std::shared_ptr<const KVTRenderOpInfo> info_;
};

// A label's metadata naming the feature (cell, fprint), which makes the label clickable.
inline ZRCRef<KVTx_LQVCMapsMetadataContainer> NamedFeatureMetadata(uint64_t cell, uint64_t fprint,
                                                                   std::string_view name = {},
                                                                   bool searchResult = false) {
  auto metadata = KVTx_LQVCMapsMetadataContainer::create();
  auto interactivity = KVTx_LQVCInteractivityMetadata::create();
  interactivity->setCellId(cell);
  interactivity->setFprint(fprint);
  if (!name.empty()) interactivity->setDisplayName(name);
  interactivity->setIsSearchResult(searchResult);
  metadata->setExtension(KVTx_LQVCMetadataExtensions::interactivityMetadata(),
                         ZRCExtensionValue::ofObject(std::move(interactivity)));
  return metadata;
}

}  // namespace kvt_feature_tap_items_testing
