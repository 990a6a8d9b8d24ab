/*
 * Reads the log stack's flags through a lookup by name and decides locally whether sampling rules
 * keep an event. The getters cache nothing, so each call sees the lookup's current answer. The
 * rules getter returns raw bytes, while the keep check takes rules that are already parsed.
 */
#include "metrics/flags/log_stack_flags.h"

#include "corelib/hash/internal/city.h"
#include "metrics/flags/flagora.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"

std::shared_ptr<const LogStackFlags> LogStackFlags::flagStore() {
  static const auto flags = std::make_shared<const LogStackFlags>(&KVTx_FJQFlagora::valueForFlag);
  return flags;
}

std::string LogStackFlags::SamplingRulesFlagName(int32_t logSource) {
  return "sampling_rules_for_log_source_" + std::to_string(logSource);
}

bool LogStackFlags::isOn(std::string_view name) const {
  const std::optional<std::string> value = lookup_(name);
  // An unset flag compares unequal to both texts and so reads as off.
  return value == "true" || value == "1";
}

bool LogStackFlags::batchUpload() const { return isOn(kBatchUpload); }

std::optional<std::string> LogStackFlags::serverToken() const {
  std::optional<std::string> token = lookup_(kServerToken);
  if (token && token->empty()) token.reset();
  return token;
}

bool LogStackFlags::sampleAllLogSources() const { return isOn(kSampleAllLogSources); }

std::optional<std::string> LogStackFlags::samplingRules(int32_t logSource) const {
  if (!isOn(kEnableLogSamplingRules)) return std::nullopt;
  return lookup_(SamplingRulesFlagName(logSource));
}

bool SamplingRulesKeepEvent(const KVTx_WZRPLogSamplingRules& rules, int32_t eventCode,
                            const std::optional<std::string>& vendorIdentifier) {
  if (!vendorIdentifier) return true;
  const ZRCObjectArray* array = rules.rulesArray();
  std::string key;
  for (uint64_t i = 0; i < array->count(); ++i) {
    const auto* rule = array->objectAtIndexAs<KVTx_WZRPLogSamplingRules_Rule>(i);
    if (rule->hasEventCode() && rule->eventCode() != eventCode) continue;
    const int64_t numerator = rule->keepNumerator();
    const int64_t denominator = rule->keepDenominator();
    // This return also guards the modulo below against a zero divisor.
    if (denominator == 0 || numerator > denominator) return true;
    // This must come before the unsigned cast below, which would turn -1 into 2^64 - 1 and so
    // never drop the event.
    if (numerator < 0) return false;
    key.assign(*vendorIdentifier);
    key.append(rule->correlationToken());
    const uint64_t fingerprint = KVTx_corex::hash_internal::CityHash64(key.data(), key.size());
    // The magnitude as an unsigned number: the most negative denominator has no signed one.
    const uint64_t modulus =
        denominator < 0 ? 0 - static_cast<uint64_t>(denominator) : static_cast<uint64_t>(denominator);
    // For 1 of 4, fingerprint 10 leaves 2 and drops the event, while 8 leaves 0 and only passes it
    // on to the next rule.
    if (fingerprint % modulus >= static_cast<uint64_t>(numerator)) return false;
  }
  return true;
}
