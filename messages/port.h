#pragma once

// Small process-wide helpers of the message runtime.

#include <cstddef>
#include <string>

namespace KVTx_proto2 {

class KVTx_MessageLite;

namespace internal {

// Reports a failed assumption of the runtime ("<file>: <line>: Assumption failed:
// '<condition>'") on standard error and aborts.
[[noreturn]] void protobuf_assumption_failed(const char* condition, const char* file, int line);

// The heap bytes that `s` owns: 0 while its characters live inside the object, else the
// capacity plus the terminator.
size_t StringSpaceUsedExcludingSelfLong(const std::string& s);

// The process-wide flag protobuf_enable_hardening (default false), which arms the index
// hardening hook of the repeated fields. Kept here until the flag library defines it.
bool ProtobufEnableHardening();
void SetProtobufEnableHardening(bool enabled);

}  // namespace internal

// Kept for callers that shut the runtime down; there is nothing to release.
void ShutdownProtobufLibrary();

// A message's debug string, under the names callers of the text formats use.
std::string ShortFormat(const KVTx_MessageLite& message);
std::string Utf8Format(const KVTx_MessageLite& message);

}  // namespace KVTx_proto2
