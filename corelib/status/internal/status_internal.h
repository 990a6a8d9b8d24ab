#pragma once

// The heap representation of a Status that carries more than a code: message, payloads,
// source locations. Shared between copies through an atomic reference count and changed only
// while a single status refers to it.

#include "corelib/base/source_location.h"
#include "corelib/container/inlined_vector.h"
#include "corelib/status/status.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace KVTx_corex {
namespace status_internal {

// The type URL of a saved stack trace. Its payload is a sequence of records of
// kStackTraceRecordSize bytes: a signed 64-bit depth, then kMaxStackTraceDepth 64-bit return
// addresses, in native byte order.
inline constexpr char kStackTraceUrl[] = "CorexStatusStackTracePayload";
inline constexpr int kMaxStackTraceDepth = 20;
inline constexpr size_t kStackTraceRecordSize = 8 + 8 * kMaxStackTraceDepth;

struct Payload {
  std::string type_url;
  Cord payload;
};

using Payloads = InlinedVector<Payload, 1>;

// Index of the payload with `type_url`, if any.
std::optional<size_t> FindPayloadIndexByUrl(const Payloads* payloads, string_view type_url);

class StatusRep {
 public:
  StatusRep(int code, string_view message, std::unique_ptr<Payloads> payloads)
      : ref_(1), code_(code), message_(message), payloads_(std::move(payloads)) {}

  StatusRep(const StatusRep&) = delete;
  StatusRep& operator=(const StatusRep&) = delete;

  int code() const { return code_; }
  const std::string& message() const { return message_; }
  // Null when no payload was ever set.
  const Payloads* payloads() const { return payloads_.get(); }

  void Ref() const { ref_.fetch_add(1, std::memory_order_relaxed); }
  // Frees the representation when this was the last reference.
  void Unref() const;
  // A representation that only the caller references: this one when it already is, else a
  // deep copy (this one then loses the caller's reference).
  StatusRep* CloneAndUnref() const;

  std::optional<Cord> GetPayload(string_view type_url) const;
  void SetPayload(string_view type_url, Cord payload);

  struct EraseResult {
    bool erased;
    // The status word after the erasure: this representation, or the one-word form when
    // nothing but the code is left (this representation is then released).
    uintptr_t new_rep;
  };
  EraseResult ErasePayload(string_view type_url);

  // Every payload but the stack trace; see Status::ForEachPayload.
  void
  ForEachPayload(container_internal::FunctionRef<void(string_view, const Cord&)> visitor) const;

  std::span<const SourceLocation> GetSourceLocations() const {
    return {source_locations_.data(), source_locations_.size()};
  }
  void AddSourceLocation(SourceLocation location) { source_locations_.push_back(location); }

  // Captures up to `max_depth` return addresses, skipping `skip` frames above the caller,
  // and stores them as the stack-trace payload (replacing an earlier one).
  void SaveStackTrace(int max_depth, int skip);

  std::string ToString(StatusToStringMode mode) const;

  bool operator==(const StatusRep& other) const;
  bool operator!=(const StatusRep& other) const { return !(*this == other); }

 private:
  mutable std::atomic<int32_t> ref_;
  int code_;
  std::string message_;
  InlinedVector<SourceLocation, 1> source_locations_;
  // Null until the first payload is set.
  std::unique_ptr<Payloads> payloads_;
};

}  // namespace status_internal
}  // namespace KVTx_corex
