#include "metrics/ravelog/tier_override.h"

#include "metrics/ravelog/private_files.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <atomic>

namespace {

std::atomic<uint64_t> tierOverrideChanges{0};

std::optional<int> WriterTier(WZRPQosTierConfiguration_QosTier tier) {
  switch (tier) {
  case WZRPQosTierConfiguration_QosTier_Default:
    return 0;
  case WZRPQosTierConfiguration_QosTier_UnmeteredOrDaily:
    return 1;
  case WZRPQosTierConfiguration_QosTier_FastIfRadioAwake:
    return 2;
  default:
    return std::nullopt;
  }
}

}  // namespace

uint64_t TierOverrideGeneration() {
  return tierOverrideChanges.load(std::memory_order_acquire);
}

void NoteTierOverrideChanged() {
  tierOverrideChanges.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<int> StoredTierForLogSource(const std::filesystem::path& state_file,
                                          int32_t log_source) {
  const auto bytes = ravelog_files::ReadFile(state_file, ravelog_files::kMaxRecordFileBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::optional<platform::foundation::Error> error;
  const auto state = KVTx_RVQUploaderState::parseFromData(*bytes, &error);
  if (!state || !state->hasQosTier()) return std::nullopt;
  const auto* configurations = state->qosTier()->qosTierConfigurationArray();
  for (uint64_t i = 0; i < configurations->count(); ++i) {
    const auto* configuration = configurations->objectAtIndexAs<KVTx_WZRPQosTierConfiguration>(i);
    if (configuration->hasLogSource() && configuration->logSource() == log_source &&
        configuration->hasQosTier()) {
      return WriterTier(configuration->qosTier());
    }
  }
  return std::nullopt;
}
