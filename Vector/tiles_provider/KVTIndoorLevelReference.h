#pragma once

// KVTIndoorLevelReference: names one floor of an indoor building in metadata. Two references
// are equal when their level identifiers are, whatever their elevations and names. The
// elevation is the level number in thousandths (1000 is one floor up). It archives under
// "SavedIndoorID" (the identifier's text form), "SavedRelativeElevation" and "SavedLevelName".
//
// Immutable; any thread.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTCoreIndoorLevelProtocol;
class KVTx_RNVLevelProto;
class KVTx_ZJTTBuildingLevel;
class ZJINDIndoorLevelReference;

class KVTIndoorLevelReference final : public platform::foundation::Object,
                                      public platform::foundation::Coding {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTIndoorLevelReference>
  initWithLevelID(KVTFeatureID levelID, int32_t relativeElevation,
                  std::optional<std::string> levelName);
  static std::shared_ptr<KVTIndoorLevelReference>
  referenceWithLevelIDString(std::string_view levelID, int32_t relativeElevation,
                             std::optional<std::string> levelName);
  // The level's identifier and elevation; no name. Null for no level.
  static std::shared_ptr<KVTIndoorLevelReference>
  referenceWithIndoorLevel(const KVTCoreIndoorLevelProtocol* level);
  // The message's feature id parsed, its number as the elevation; no name. Null for no message.
  static std::shared_ptr<KVTIndoorLevelReference>
  referenceWithProto(const ZJINDIndoorLevelReference* proto);

  KVTIndoorLevelReference(KVTFeatureID levelID, int32_t relativeElevation,
                          std::optional<std::string> levelName)
      : levelID_(levelID), relativeElevation_(relativeElevation), levelName_(std::move(levelName)) {
  }

  int32_t relativeElevation() const { return relativeElevation_; }
  const std::optional<std::string>& levelName() const { return levelName_; }
  KVTFeatureID levelID() const { return levelID_; }

  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  // "KVTIndoorLevelReference 0x...: <server id> / <elevation> (<name>)".
  std::string description() const override;

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;
  static std::shared_ptr<platform::foundation::Object>
  initWithCoder(platform::foundation::KeyedUnarchiver& coder);

  ZRCRef<KVTx_RNVLevelProto> toLevelProto() const;
  // The level number in floors (elevation / 1000).
  ZRCRef<KVTx_ZJTTBuildingLevel> toBuildingLevelProto() const;
  ZRCRef<ZJINDIndoorLevelReference> toIndoorLevelReferenceProto() const;

 private:
  const KVTFeatureID levelID_;
  const int32_t relativeElevation_;
  const std::optional<std::string> levelName_;
};
