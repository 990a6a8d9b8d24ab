#pragma once

// Status: the result of a fallible operation. A canonical error code, a message, payloads
// keyed by type URL, the source locations the error passed through and, when enabled, the
// stack where it was made.
//
// A status is one machine word. OK and an error with nothing but a code live in that word and
// never allocate; anything richer lives in a reference-counted representation shared between
// copies and copied before a change, so passing a status around is cheap and thread-safe.
//
// Reading a moved-from status is allowed: it reports INTERNAL with the message
// "Status accessed after move.".
//
// Payloads are cords; code that reads or sets them includes "corelib/strings/cord.h".

#include "corelib/base/source_location.h"
#include "corelib/container/internal/function_ref.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace KVTx_corex {

class Cord;
class Status;

enum class StatusCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// "OK", "CANCELLED", ... "UNAUTHENTICATED"; the empty string for any other value.
std::string StatusCodeToString(StatusCode code);
std::ostream& operator<<(std::ostream& os, StatusCode code);

// What the text of a status includes besides its code and message. Saved stack traces are
// always included.
enum class StatusToStringMode : int {
  kWithNoExtraData = 0,
  kWithPayload = 1 << 0,
  kWithSourceLocation = 1 << 1,
  kWithEverything = ~kWithNoExtraData,
  kDefault = kWithEverything,
};

constexpr StatusToStringMode operator&(StatusToStringMode a, StatusToStringMode b) {
  return static_cast<StatusToStringMode>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr StatusToStringMode operator|(StatusToStringMode a, StatusToStringMode b) {
  return static_cast<StatusToStringMode>(static_cast<int>(a) | static_cast<int>(b));
}

namespace status_internal {

class StatusRep;

// Appends the stack traces saved in `status` to `out`, each symbolised.
void AppendStackTraces(const Status& status, std::string* out);

// The code a status reports for a stored raw code: the canonical codes stand for themselves,
// anything else is UNKNOWN.
constexpr StatusCode MapToLocalCode(int raw_code) {
  return raw_code >= 0 && raw_code <= 16 ? static_cast<StatusCode>(raw_code) : StatusCode::kUnknown;
}

}  // namespace status_internal

class Status final {
 public:
  // OK.
  Status() noexcept : rep_(kOkRep) {}

  // An error with `code` and `message` made at `location`. An OK code gives OK whatever the
  // message. Without a message (and with stack saving off) the location is not kept.
  Status(StatusCode code, string_view message, SourceLocation location = SourceLocation::current());

  Status(const Status& other) noexcept : rep_(other.rep_) { Ref(rep_); }
  Status& operator=(const Status& other) noexcept {
    if (rep_ != other.rep_) {
      Ref(other.rep_);
      const uintptr_t old = rep_;
      rep_ = other.rep_;
      Unref(old);
    }
    return *this;
  }

  // The source is left moved-from: INTERNAL, "Status accessed after move.".
  Status(Status&& other) noexcept : rep_(std::exchange(other.rep_, kMovedFromRep)) {}
  Status& operator=(Status&& other) noexcept {
    if (this != &other) {
      const uintptr_t old = rep_;
      rep_ = std::exchange(other.rep_, kMovedFromRep);
      Unref(old);
    }
    return *this;
  }

  ~Status() { Unref(rep_); }

  [[nodiscard]] bool ok() const { return rep_ == kOkRep; }

  // The canonical code: the raw code when it is one of the canonical ones, else UNKNOWN.
  StatusCode code() const { return status_internal::MapToLocalCode(raw_code()); }
  // The code as stored.
  int raw_code() const;

  // Valid while this status (or a copy sharing its representation) is unchanged.
  string_view message() const;

  // Same code, message and payloads. Source locations are not compared, and a saved stack
  // trace counts only by its presence, so statuses made at different places can be equal.
  friend bool operator==(const Status& a, const Status& b) {
    return a.rep_ == b.rep_ || EqualsSlow(a.rep_, b.rep_);
  }
  friend bool operator!=(const Status& a, const Status& b) { return !(a == b); }

  // "OK" or "<CODE>: <message>" followed by what `mode` adds (see StatusToStringMode).
  std::string ToString(StatusToStringMode mode = StatusToStringMode::kDefault) const {
    return ok() ? "OK" : ToStringSlow(rep_, mode);
  }

  // Documents that an error is dropped on purpose.
  void IgnoreError() const {}

  friend void swap(Status& a, Status& b) noexcept { std::swap(a.rep_, b.rep_); }

  // ----- payloads --------------------------------------------------------------------------
  // Extra data under a type URL; at most one payload per URL. An OK status has none and
  // ignores SetPayload.

  std::optional<Cord> GetPayload(string_view type_url) const;
  void SetPayload(string_view type_url, Cord payload);
  // Returns whether a payload was erased. An error left with no message and no payloads goes
  // back to the one-word form (its source locations are dropped).
  bool ErasePayload(string_view type_url);
  // Visits every payload except a saved stack trace. The order is unspecified and may differ
  // between statuses and between runs.
  void ForEachPayload(
      container_internal::FunctionRef<void(string_view type_url, const Cord& payload)> visitor)
      const;

  // ----- source locations ------------------------------------------------------------------

  // Where the status was made or passed through, oldest first.
  std::span<const SourceLocation> GetSourceLocations() const;
  // Records that the status passed through `location`. Does nothing for OK, for an error kept
  // in one word (no message, no payloads) and for an empty location.
  void AddSourceLocation(SourceLocation location = SourceLocation::current()) {
    rep_ = AddSourceLocationImpl(rep_, location);
  }

  // ----- fixed texts -----------------------------------------------------------------------

  static constexpr const char kMovedFromString[] = "Status accessed after move.";
  static const std::string& EmptyString();
  static const std::string& MovedFromString();

  // ----- building blocks for status builders and error spaces ------------------------------
  // A representation word is what a Status holds; these functions take and return such words
  // and transfer ownership of the reference they carry.

  // The word for an error with `inline_value` (4 x code + 1), `message` and `location`.
  static uintptr_t MakeRep(uintptr_t inline_value, string_view message, SourceLocation location);
  static uintptr_t AddSourceLocationImpl(uintptr_t rep, SourceLocation location);
  // A heap representation that only the caller references, ready to be changed.
  static status_internal::StatusRep* PrepareToModify(uintptr_t rep);
  static std::string ToStringSlow(uintptr_t rep, StatusToStringMode mode);

  static constexpr uintptr_t CodeToInlinedRep(int code) {
    return (static_cast<uintptr_t>(code) << 2) | 1;
  }
  static constexpr bool IsInlined(uintptr_t rep) { return (rep & 1) != 0; }
  static constexpr bool IsMovedFrom(uintptr_t rep) { return (rep & 2) != 0; }
  static uintptr_t PointerToRep(status_internal::StatusRep* rep) {
    return reinterpret_cast<uintptr_t>(rep);
  }
  static status_internal::StatusRep* RepToPointer(uintptr_t rep) {
    return reinterpret_cast<status_internal::StatusRep*>(rep);
  }

  static constexpr uintptr_t kOkRep = 1;
  // INTERNAL with the moved-from bit.
  static constexpr uintptr_t kMovedFromRep = (13 << 2) | 2 | 1;

  // Takes over a representation word (and its reference).
  static Status FromRep(uintptr_t rep) { return Status(rep, 0); }
  // Gives up the representation word (and its reference); this status becomes OK.
  uintptr_t ReleaseRep() { return std::exchange(rep_, kOkRep); }

 private:
  friend void status_internal::AppendStackTraces(const Status& status, std::string* out);

  Status(uintptr_t rep, int /*tag*/) : rep_(rep) {}

  static void Ref(uintptr_t rep);
  static void Unref(uintptr_t rep);
  static bool EqualsSlow(uintptr_t a, uintptr_t b);

  uintptr_t rep_;
};

std::ostream& operator<<(std::ostream& os, const Status& status);

inline Status OkStatus() {
  return Status();
}

// The canonical errors, each made at the caller's location.
Status CancelledError(string_view message, SourceLocation location = SourceLocation::current());
Status UnknownError(string_view message, SourceLocation location = SourceLocation::current());
Status InvalidArgumentError(string_view message,
                            SourceLocation location = SourceLocation::current());
Status DeadlineExceededError(string_view message,
                             SourceLocation location = SourceLocation::current());
Status NotFoundError(string_view message, SourceLocation location = SourceLocation::current());
Status AlreadyExistsError(string_view message, SourceLocation location = SourceLocation::current());
Status PermissionDeniedError(string_view message,
                             SourceLocation location = SourceLocation::current());
Status ResourceExhaustedError(string_view message,
                              SourceLocation location = SourceLocation::current());
Status FailedPreconditionError(string_view message,
                               SourceLocation location = SourceLocation::current());
Status AbortedError(string_view message, SourceLocation location = SourceLocation::current());
Status OutOfRangeError(string_view message, SourceLocation location = SourceLocation::current());
Status UnimplementedError(string_view message, SourceLocation location = SourceLocation::current());
Status InternalError(string_view message, SourceLocation location = SourceLocation::current());
Status UnavailableError(string_view message, SourceLocation location = SourceLocation::current());
Status DataLossError(string_view message, SourceLocation location = SourceLocation::current());
Status UnauthenticatedError(string_view message,
                            SourceLocation location = SourceLocation::current());

// Each compares the canonical code.
bool IsCancelled(const Status& status);
bool IsUnknown(const Status& status);
bool IsInvalidArgument(const Status& status);
bool IsDeadlineExceeded(const Status& status);
bool IsNotFound(const Status& status);
bool IsAlreadyExists(const Status& status);
bool IsPermissionDenied(const Status& status);
bool IsResourceExhausted(const Status& status);
bool IsFailedPrecondition(const Status& status);
bool IsAborted(const Status& status);
bool IsOutOfRange(const Status& status);
bool IsUnimplemented(const Status& status);
bool IsInternal(const Status& status);
bool IsUnavailable(const Status& status);
bool IsDataLoss(const Status& status);
bool IsUnauthenticated(const Status& status);

// The canonical code for an errno value (OK for 0, UNKNOWN for anything unrecognised).
StatusCode ErrnoToStatusCode(int error_number);
// An error with that code and the message "<message>: <system text for the errno value>".
Status ErrnoToStatus(int error_number, string_view message,
                     SourceLocation location = SourceLocation::current());

// The message as a NUL-terminated string, valid while the status is unchanged: the moved-from
// text for a moved-from status, the empty string when there is no message.
const char* StatusMessageAsCStr(const Status& status);

// Whether every new error status captures the stack it was made on (off by default).
void StatusSavesStackTrace(bool on);
bool DoesStatusSaveStackTrace();

namespace status_internal {

// A status that is not OK although its code is 0 (an error whose own code has no canonical
// counterpart other than OK).
Status MakeNonOkStatusWithOkCode(string_view message);

// "<prefix> (<status text>)" for a fatal check message. The string is never freed.
const char* MakeCheckFailString(const Status* status, const char* prefix);

// Saves the current stack in `status` when stack saving is on.
void SaveFirstStackTrace(Status* status);
// Saves the current stack in an error status, skipping `skip` frames above the caller.
void InternalSaveFirstStackTrace(Status* status, int max_depth, int skip);

}  // namespace status_internal

}  // namespace KVTx_corex
