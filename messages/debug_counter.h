#pragma once

// Named debug counters, summed per name and printed to standard error when the process exits.
// A name is "category.key"; a key that is a decimal number sorts numerically, before the text
// keys. Counters must outlive the process's exit handlers (give them static storage), and
// must not be registered from several threads at once.

#include "corelib/strings/string_view.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

class RealDebugCounter {
 public:
  // `name` must stay valid for the life of the process.
  explicit RealDebugCounter(KVTx_corex::string_view name) { Register(name); }
  RealDebugCounter(const RealDebugCounter&) = delete;
  RealDebugCounter& operator=(const RealDebugCounter&) = delete;

  void Inc(size_t n = 1) { count_.fetch_add(n, std::memory_order_relaxed); }
  size_t value() const { return count_.load(std::memory_order_relaxed); }

  // Files this counter under the category and key parsed from `name`.
  void Register(KVTx_corex::string_view name);

 private:
  std::atomic<size_t> count_{0};
};

// Numeric keys order before text keys; numbers ascending, texts bytewise.
using CounterKey = std::variant<int64_t, KVTx_corex::string_view>;
using CounterRegistry =
    std::map<KVTx_corex::string_view, std::map<CounterKey, std::vector<const RealDebugCounter*>>>;

// The registry, created on first use (which also arranges the printout at exit); never
// destroyed.
CounterRegistry& CounterMap();

// Writes the totals of every registered counter to standard error; nothing when none is
// registered.
void PrintAllCounters();

}  // namespace internal
}  // namespace KVTx_proto2
