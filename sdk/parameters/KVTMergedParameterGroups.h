#pragma once

// The two group sources that fold successive messages together instead of replacing them: the
// maps API experiment parameters and the enable-feature parameters. The first message received
// becomes the stored state for the life of the object (the map session); every later message is
// merged into it:
// - latched fields can only be switched off: once off they stay off, while on they follow the
//   latest message (its declared default when it lacks the field);
// - the other listed fields take the latest value (maps API experiment: only when the latest
//   message has the field; enable-feature: always, defaults included).
// The maps API experiment group also treats absent cloud-styling permissions of its first
// message as granted, and derives once, at the first ask, the map styles whose style URL a map
// ID configuration may override; that list is frozen from then on.
//
// Threads: updates and reads take the object's lock. A merge works on a private copy that then
// replaces the stored message, so a reader that holds a message never sees it change.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTParameterGroupSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTMapsApiExperimentParameters final : public platform::foundation::Object,
                                             public KVTParameterGroupSource {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapsApiExperimentParameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTMapsApiExperimentParameters>
  initWithSessionID(const platform::foundation::Object* sessionID);
  KVTMapsApiExperimentParameters();
  ~KVTMapsApiExperimentParameters() override;

  int32_t groupType() const override { return 266; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;

  // The merged state; null before the first update.
  ZRCRef<KVTx_RNVCPMapsApiExperimentParameters> mapsApiExperimentParameters() const;
  // Versatile map style numbers: 8, then 27 (roadmap dark), 4 and 5 (navigation), 12, 29, 44
  // and 45 (terrain), 11 (satellite) as the stored permissions allow at the first call; every
  // later call answers the same list.
  std::vector<int32_t> overwritableStyleURLTypes() const;

  // The steps of an update, each writing into `stored`: permissive styling for what the first
  // message leaves out; the fields that can only be switched off; the fields that follow the
  // latest message.
  static void
  overrideProtoDefaultsForColdStartCases(KVTx_RNVCPMapsApiExperimentParameters& stored,
                                         const KVTx_RNVCPMapsApiExperimentParameters& received);
  static void
  updateMergedParametersWithLatestParameters(KVTx_RNVCPMapsApiExperimentParameters& stored,
                                             const KVTx_RNVCPMapsApiExperimentParameters& latest);
  static void updateNonMergedParametersWithLatestParameters(
      KVTx_RNVCPMapsApiExperimentParameters& stored,
      const KVTx_RNVCPMapsApiExperimentParameters& latest);

 private:
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<KVTx_RNVCPMapsApiExperimentParameters> parameters_ GUARDED_BY(mutex_);
  mutable std::optional<std::vector<int32_t>> overwritableStyleURLTypes_ GUARDED_BY(mutex_);
};

class KVTEnableFeatureParameters final : public platform::foundation::Object,
                                         public KVTParameterGroupSource {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTEnableFeatureParameters> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTEnableFeatureParameters>
  initWithSessionID(const platform::foundation::Object* sessionID);
  KVTEnableFeatureParameters();
  ~KVTEnableFeatureParameters() override;

  int32_t groupType() const override { return 2; }
  bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) override;

  // The merged state; null before the first update.
  ZRCRef<KVTx_RNVCPEnableFeatureParametersProto> enableFeatureParameters() const;

  // The steps of a later update, writing into `stored`: the fields that can only be switched
  // off, then the fields that follow the latest message.
  static void
  updateMergedParametersWithLatestParameters(KVTx_RNVCPEnableFeatureParametersProto& stored,
                                             const KVTx_RNVCPEnableFeatureParametersProto& latest);
  static void updateNonMergedParametersWithLatestParameters(
      KVTx_RNVCPEnableFeatureParametersProto& stored,
      const KVTx_RNVCPEnableFeatureParametersProto& latest);

 private:
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<KVTx_RNVCPEnableFeatureParametersProto> parameters_ GUARDED_BY(mutex_);
};
