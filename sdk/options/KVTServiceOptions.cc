/*
 * Holds the host's settings in one process-wide object and filters the API option codes on their
 * way in. The shared object sits in a slot behind a mutex, which covers fetching and replacing the
 * pointer but not the fields behind it. Options by key are stored without checks, whereas option
 * codes are tested one by one and rejected ones reported.
 */
#include "sdk/options/KVTServiceOptions.h"

#include "platform/foundation/mutex.h"
#include "sdk/errors/error_reporting.h"

#include <cstdio>

using platform::foundation::Value;

namespace {

constexpr size_t kMaxAPIOptions = 10;
constexpr size_t kAPIOptionCodeLength = 14;

// Allocated once and not deleted, so it remains usable while other static objects are being
// destroyed at exit.
platform::foundation::Mutex& SharedMutex() {
  static auto* mutex = new platform::foundation::Mutex();
  return *mutex;
}
// Returns a reference to the slot itself, so callers hold `SharedMutex` until they have copied or
// assigned it.
std::shared_ptr<KVTServiceOptions>& SharedSlot() {
  static auto* slot = new std::shared_ptr<KVTServiceOptions>(std::make_shared<KVTServiceOptions>());
  return *slot;
}

// A short text of a value for reports.
std::string Describe(const Value& value) {
  switch (value.type()) {
  case Value::Type::kNull:
    return "(null)";
  case Value::Type::kBool:
    return *value.getIf<bool>() ? "1" : "0";
  case Value::Type::kInt:
    return std::to_string(*value.getIf<int64_t>());
  case Value::Type::kUInt:
    return std::to_string(*value.getIf<uint64_t>());
  case Value::Type::kDouble: {
    char text[32];
    std::snprintf(text, sizeof text, "%g", *value.getIf<double>());
    return text;
  }
  case Value::Type::kString:
    return *value.getIf<std::string>();
  case Value::Type::kData:
    return "<data>";
  case Value::Type::kArray:
    return "(array)";
  case Value::Type::kDictionary:
    return "{dictionary}";
  }
  return "";
}

void Report(std::string_view message) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%@", message);
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTServiceOptions::kClass{
    "KVTServiceOptions", &platform::foundation::Object::kClass};

std::shared_ptr<KVTServiceOptions> KVTServiceOptions::sharedInstance() {
  platform::foundation::MutexLock lock(SharedMutex());
  return SharedSlot();
}

void KVTServiceOptions::resetForTest() {
  platform::foundation::MutexLock lock(SharedMutex());
  // Code that already holds the earlier instance keeps it alive, with its values; only later
  // `sharedInstance` calls see the new one.
  SharedSlot() = std::make_shared<KVTServiceOptions>();
}

void KVTServiceOptions::setOption(Value value, std::string_view key) {
  // A second value under a key replaces the first. A null value is stored like any other and does
  // not remove the key, so a lookup can tell it from an absent one.
  options_.insert_or_assign(std::string(key), std::move(value));
}

std::optional<Value> KVTServiceOptions::optionForKey(std::string_view key) const {
  const auto it = options_.find(key);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

bool KVTIsValidAPIOptionCode(std::string_view code) {
  if (code.size() != kAPIOptionCodeLength) return false;
  for (const char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Each call replaces the earlier list. An unset `paintFeatures_` means this was not called; an
// empty list means that nothing was accepted.
void KVTServiceOptions::setPaintFeatures(const Value& codes) {
  const platform::foundation::Array* list = codes.getIf<platform::foundation::Array>();
  if (list == nullptr) {
    Report("Ignoring API options that cannot be enumerated.");
    paintFeatures_.emplace();
    return;
  }
  std::vector<std::string> accepted;
  for (const Value& element : *list) {
    // Counts accepted codes, not elements looked at, and runs before the next element is examined.
    // Exactly ten good codes give no report; any further element, even an invalid one, triggers it
    // once and ends the loop.
    if (accepted.size() == kMaxAPIOptions) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Maximum number of API options exceeded. Only using the first %d "
                             "options.",
                             static_cast<int>(kMaxAPIOptions));
      break;
    }
    const std::string* code = element.getIf<std::string>();
    if (code != nullptr && KVTIsValidAPIOptionCode(*code)) {
      accepted.push_back(*code);
    } else {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Ignoring invalid API option: %@.", Describe(element));
    }
  }
  paintFeatures_ = std::move(accepted);
}

void KVTServiceOptions::addInternalUsageAttributionID(std::string identifier) {
  internalUsageAttributionIDs_.insert(std::move(identifier));
}
