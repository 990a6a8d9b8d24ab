/*
 * Groups named counters by category and key and prints their sums when the process exits. Register
 * splits a name and files the counter in the map from CounterMap; the first call to CounterMap
 * also arranges for PrintAllCounters to run at exit. The map keeps pointers and string views, so
 * the counters and their names must still exist at that point.
 */
#include "messages/debug_counter.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace KVTx_proto2 {
namespace internal {

CounterRegistry& CounterMap() {
  // Not deleted, so the exit handler can read it regardless of the order in which static objects
  // are destroyed.
  static CounterRegistry* const registry = [] {
    std::atexit(&PrintAllCounters);
    return new CounterRegistry();
  }();
  return *registry;
}

void RealDebugCounter::Register(KVTx_corex::string_view name) {
  const size_t dot = name.find('.');
  const KVTx_corex::string_view category = name.substr(0, dot);
  KVTx_corex::string_view key_text;
  if (dot != KVTx_corex::string_view::npos) {
    key_text = name.substr(dot + 1);
    key_text = key_text.substr(0, key_text.find('.'));  // pieces after a second '.' are ignored
  }
  CounterKey key = key_text;
  int64_t number;
  const char* const end = key_text.data() + key_text.size();
  if (!key_text.empty()) {
    const std::from_chars_result parsed = std::from_chars(key_text.data(), end, number);
    // The key becomes a number only if the whole text parses and fits: "10" is filed as 10, while
    // "10x" or a value beyond int64_t stays text.
    if (parsed.ec == std::errc() && parsed.ptr == end) key = number;
  }
  CounterMap()[category][key].push_back(this);
}

void PrintAllCounters() {
  const CounterRegistry& registry = CounterMap();
  if (registry.empty()) return;
  std::fprintf(stderr, "Protobuf debug counters:\n");
  for (const auto& [category, keys] : registry) {
    std::fprintf(stderr, "  %-12.*s:\n", static_cast<int>(category.size()), category.data());
    size_t total = 0;
    for (const auto& [key, counters] : keys) {
      for (const RealDebugCounter* counter : counters) total += counter->value();
    }
    // A single key would be 100% of itself, and a zero total would be a zero divisor, so neither
    // gets shares.
    const bool shares = total != 0 && keys.size() >= 2;
    for (const auto& [key, counters] : keys) {
      size_t value = 0;
      for (const RealDebugCounter* counter : counters) value += counter->value();
      if (const int64_t* number = std::get_if<int64_t>(&key)) {
        std::fprintf(stderr, "    %9" PRId64 " : %10zu", *number, value);
      } else {
        const KVTx_corex::string_view text = std::get<KVTx_corex::string_view>(key);
        std::fprintf(stderr, "    %-10.*s: %10zu", static_cast<int>(text.size()), text.data(),
                     value);
      }
      if (shares) std::fprintf(stderr, " (%5.2f%%)", value * 100.0 / total);
      std::fprintf(stderr, "\n");
    }
    if (shares) std::fprintf(stderr, "    %-10s: %10zu\n", "Total", total);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
