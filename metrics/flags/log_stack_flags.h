#pragma once

// The log stack's own server flags, as its uploader and writers read them: the upload mode,
// the server token its uploads carry and the local sampling of events. Values come from a
// lookup by flag name, by default the flag store's (flagora.h), where every flag is unset.
//
// Flag values are outside input: a Boolean flag is on only for "true" or "1"; the sampling
// rules are the bytes of a `KVTx_WZRPLogSamplingRules`, which the writer parses (rules that do
// not parse sample nothing).
//
// The server token is a secret: it goes into the upload's header and nowhere else (never a log
// line or an error text).
//
// Thread safety: every member may be called from any thread, as far as the lookup allows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTx_WZRPLogSamplingRules;

class LogStackFlags final {
 public:
  using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

  // The flags of the flag store.
  static std::shared_ptr<const LogStackFlags> flagStore();
  explicit LogStackFlags(Lookup lookup) : lookup_(std::move(lookup)) {}

  // "batch_upload_v2": event files go in batches to "/log/batch" rather than one by one.
  bool batchUpload() const;
  // The token sent as "X-SERVER-TOKEN"; none when unset or empty.
  std::optional<std::string> serverToken() const;
  // "sample_all_log_sources": every event is dropped.
  bool sampleAllLogSources() const;
  // The serialised rules of "sampling_rules_for_log_source_<source>" while
  // "enable_log_sampling_rules" is on; none otherwise.
  std::optional<std::string> samplingRules(int32_t logSource) const;

  // The flag names.
  static constexpr std::string_view kBatchUpload = "batch_upload_v2";
  static constexpr std::string_view kServerToken = "server_token";
  static constexpr std::string_view kSampleAllLogSources = "sample_all_log_sources";
  static constexpr std::string_view kEnableLogSamplingRules = "enable_log_sampling_rules";
  static std::string SamplingRulesFlagName(int32_t logSource);

 private:
  bool isOn(std::string_view name) const;

  const Lookup lookup_;
};

// Whether the rules keep an event with `eventCode` on a device whose vendor identifier is
// `vendorIdentifier` (none: every event is kept). The rules that apply (no event code, or the
// event's) are taken in order: a rule whose denominator is 0 or below its numerator keeps the
// event; otherwise one with a negative numerator drops it, and so does one where the device's
// fingerprint (a 64-bit hash of the identifier followed by the rule's correlation token),
// modulo the denominator's magnitude, is not below the numerator. An event no rule drops is
// kept. The same device, rules and event code always give the same answer.
bool SamplingRulesKeepEvent(const KVTx_WZRPLogSamplingRules& rules, int32_t eventCode,
                            const std::optional<std::string>& vendorIdentifier);
