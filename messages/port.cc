/*
 * Process-wide helpers of the runtime: an abort path, a measure of string heap memory, one atomic
 * flag shared by its getter and setter, and text formats that both forward to DebugString().
 */
#include "messages/port.h"

#include "messages/message_lite.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace KVTx_proto2 {
namespace internal {

void protobuf_assumption_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s: %d: Assumption failed: '%s'\n", file, line, condition);
  std::abort();
}

size_t StringSpaceUsedExcludingSelfLong(const std::string& s) {
  const char* const object = reinterpret_cast<const char*>(&s);
  const char* const data = s.data();
  // std::less orders pointers into different objects too, where the built-in operators promise no
  // order. The upper bound is strict because object + sizeof(s) is already outside the string.
  if (std::less_equal<const char*>()(object, data) &&
      std::less<const char*>()(data, object + sizeof(s))) {
    return 0;
  }
  return s.capacity() + 1;
}

namespace {
std::atomic<bool> protobuf_enable_hardening{false};
}  // namespace

bool ProtobufEnableHardening() {
  // Acquire pairs with the setter's release store: a thread that reads the new value also sees
  // what was written before it.
  return protobuf_enable_hardening.load(std::memory_order_acquire);
}

void SetProtobufEnableHardening(bool enabled) {
  protobuf_enable_hardening.store(enabled, std::memory_order_release);
}

}  // namespace internal

void ShutdownProtobufLibrary() {}

std::string ShortFormat(const KVTx_MessageLite& message) {
  return message.DebugString();
}

std::string Utf8Format(const KVTx_MessageLite& message) {
  return message.DebugString();
}

}  // namespace KVTx_proto2
