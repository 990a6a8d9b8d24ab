#pragma once

// The kit's parameter group sources that keep the latest message of their group (the maps API
// experiment and enable-feature groups, which fold successive messages together, live apart).
// Each class is also the interface its readers inject: `InjectKVTVuvIzarParameters(session)`
// and so on, one instance per map session (map content and network: one per process), the
// same instance the registrar updates.
//
// Update: the group's member for the source's kind replaces the message; a group whose one-of
// holds another member stores an empty message, whose fields then read their declared defaults.
// The logging group ignores such groups and keeps its message; the trigger-experiment group also
// hands its identifiers to the session's connection. Every update is accepted.
//
// Threads: see KVTParameterGroup.h.

#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTParameterGroup.h"

#include <cstdint>
#include <memory>

class KVTNavigationParameters final : public KVTParameterGroup<KVTx_RNVNavigationParametersProto> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTNavigationParameters> init();

  int32_t groupType() const override { return 1; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVNavigationParametersProto> navigationParameters() const {
    return currentMessage();
  }
};

class KVTLoggingParameters final : public KVTParameterGroup<KVTx_RNVLoggingParametersProto> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTLoggingParameters> init();

  int32_t groupType() const override { return 16; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVLoggingParametersProto> loggingParameters() const { return currentMessage(); }
};

class KVTNetworkParameters final : public KVTParameterGroup<KVTx_RNVNetworkParameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTNetworkParameters> init();

  int32_t groupType() const override { return 40; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVNetworkParameters> networkParameters() const { return currentMessage(); }
};

class KVTPavoraParameters final : public KVTParameterGroup<KVTx_RNVImageryViewerParametersProto> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTPavoraParameters> init();

  int32_t groupType() const override { return 45; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Replaces the message directly.
  void setImageryViewParameters(ZRCRef<KVTx_RNVImageryViewerParametersProto> parameters);
  // Null before the first update.
  ZRCRef<KVTx_RNVImageryViewerParametersProto> imageryViewerParameters() const {
    return currentMessage();
  }
};

class KVTSatelliteParameters final : public KVTParameterGroup<KVTx_RNVSatelliteParametersProto> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTSatelliteParameters> init();

  int32_t groupType() const override { return 60; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVSatelliteParametersProto> satelliteParameters() const { return currentMessage(); }
};

class KVTDExperimentsParameters final
    : public KVTParameterGroup<KVTx_RNVDirectionsExperimentsParametersProto> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTDExperimentsParameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTDExperimentsParameters>
  initWithSessionID(const platform::foundation::Object* sessionID);

  int32_t groupType() const override { return 73; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVDirectionsExperimentsParametersProto> experimentsParameters() const {
    return currentMessage();
  }
};

class KVTTriggerExperimentIdParameters final
    : public KVTParameterGroup<KVTx_RNVTriggerExperimentIdParameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTriggerExperimentIdParameters> init();

  int32_t groupType() const override { return 104; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVTriggerExperimentIdParameters> triggerExperimentIdParameters() const {
    return currentMessage();
  }
};

class AZMapContentParameters final : public KVTParameterGroup<KVTx_RNVCPMapContentParameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<AZMapContentParameters> init();

  int32_t groupType() const override { return 172; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVCPMapContentParameters> mapContentParameters() const { return currentMessage(); }
};

class KVTIndoorParameters final : public KVTParameterGroup<KVTx_RNVCPIndoorParameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTIndoorParameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTIndoorParameters>
  initWithSessionID(const platform::foundation::Object* sessionID);

  int32_t groupType() const override { return 207; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVCPIndoorParameters> indoorParameters() const { return currentMessage(); }
};

class KVTVuvIzarParameters final : public KVTParameterGroup<KVTx_RNVCPVuvIzarParameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTVuvIzarParameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTVuvIzarParameters>
  initWithSessionID(const platform::foundation::Object* sessionID);

  int32_t groupType() const override { return 237; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVCPVuvIzarParameters> vuvIzarParameters() const { return currentMessage(); }
};

class KVTNavigation2Parameters final : public KVTParameterGroup<KVTx_RNVCPNavigation2Parameters> {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTNavigation2Parameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTNavigation2Parameters>
  initWithSessionID(const platform::foundation::Object* sessionID);

  int32_t groupType() const override { return 247; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;
  // Null before the first update.
  ZRCRef<KVTx_RNVCPNavigation2Parameters> navigation2Parameters() const { return currentMessage(); }
};
