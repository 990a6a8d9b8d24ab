/*
 * Implements the status value, a single word that either encodes a bare code or points to a
 * reference-counted StatusRep. Readers branch on IsInlined and answer from the word or forward to
 * the representation. Writers pass the word through PrepareToModify, which uses up its reference
 * and returns a representation nobody else holds, and then store the new word. Errors are built
 * through MakeRep, which allocates only for a message or a stack trace. The rest maps errno values
 * to codes and serves builders and check macros.
 */
#include "corelib/status/status.h"

#include "corelib/base/macros.h"
#include "corelib/base/strerror.h"
#include "corelib/debugging/leak_check.h"
#include "corelib/status/internal/status_internal.h"
#include "corelib/strings/str_cat.h"

#include <atomic>
#include <cerrno>
#include <ostream>

namespace KVTx_corex {

using status_internal::StatusRep;

namespace {

// Read on every error construction; ordering with other memory does not matter.
std::atomic<bool> save_stack_trace{false};

// The code sits above the two lowest bits, so the words 20 to 23 all give code 5. Shifting as a
// signed value keeps a negative code negative.
int InlinedRepToCode(uintptr_t rep) {
  return static_cast<int>(static_cast<intptr_t>(rep) >> 2);
}

// The empty case views a literal instead of being a default view, whose data() may be null;
// StatusMessageAsCStr hands that pointer out as a C string.
string_view InlinedMessage(uintptr_t rep) {
  return Status::IsMovedFrom(rep) ? string_view(Status::kMovedFromString) : string_view("", 0);
}

}  // namespace

std::string StatusCodeToString(StatusCode code) {
  switch (code) {
  case StatusCode::kOk:
    return "OK";
  case StatusCode::kCancelled:
    return "CANCELLED";
  case StatusCode::kUnknown:
    return "UNKNOWN";
  case StatusCode::kInvalidArgument:
    return "INVALID_ARGUMENT";
  case StatusCode::kDeadlineExceeded:
    return "DEADLINE_EXCEEDED";
  case StatusCode::kNotFound:
    return "NOT_FOUND";
  case StatusCode::kAlreadyExists:
    return "ALREADY_EXISTS";
  case StatusCode::kPermissionDenied:
    return "PERMISSION_DENIED";
  case StatusCode::kResourceExhausted:
    return "RESOURCE_EXHAUSTED";
  case StatusCode::kFailedPrecondition:
    return "FAILED_PRECONDITION";
  case StatusCode::kAborted:
    return "ABORTED";
  case StatusCode::kOutOfRange:
    return "OUT_OF_RANGE";
  case StatusCode::kUnimplemented:
    return "UNIMPLEMENTED";
  case StatusCode::kInternal:
    return "INTERNAL";
  case StatusCode::kUnavailable:
    return "UNAVAILABLE";
  case StatusCode::kDataLoss:
    return "DATA_LOSS";
  case StatusCode::kUnauthenticated:
    return "UNAUTHENTICATED";
  }
  // Reached by values outside the enumeration, since a status can carry a raw integer code. Such a
  // status prints with nothing before the colon.
  return "";
}

std::ostream& operator<<(std::ostream& os, StatusCode code) {
  return os << StatusCodeToString(code);
}

// ----- Status ------------------------------------------------------------------------------

Status::Status(StatusCode code, string_view message, SourceLocation location)
    : rep_(MakeRep(CodeToInlinedRep(static_cast<int>(code)), message, location)) {}

int Status::raw_code() const {
  if (IsInlined(rep_)) return InlinedRepToCode(rep_);
  return RepToPointer(rep_)->code();
}

// For a heap status the view points into the representation, so it must not be used after this
// status is changed or destroyed.
string_view Status::message() const {
  if (IsInlined(rep_)) return InlinedMessage(rep_);
  return RepToPointer(rep_)->message();
}

// The one-word form owns no memory, so copying or dropping it touches no counter.
void Status::Ref(uintptr_t rep) {
  if (!IsInlined(rep)) RepToPointer(rep)->Ref();
}

void Status::Unref(uintptr_t rep) {
  if (!IsInlined(rep)) RepToPointer(rep)->Unref();
}

// Expects a word in the one-word form. OK discards both message and location, and an error with an
// empty message stays one word, losing its location, unless stack traces are on. A new
// representation starts with a count of 1, and the returned word owns that reference.
uintptr_t Status::MakeRep(uintptr_t inline_value, string_view message, SourceLocation location) {
  if (inline_value == kOkRep) return kOkRep;
  const bool save_stack = DoesStatusSaveStackTrace();
  if (message.empty() && !save_stack) return inline_value;
  auto* rep = new StatusRep(InlinedRepToCode(inline_value), message, nullptr);
  if (!location.empty()) rep->AddSourceLocation(location);
  if (save_stack) rep->SaveStackTrace(status_internal::kMaxStackTraceDepth, 2);
  return PointerToRep(rep);
}

// The caller must replace its word with the result, because its reference to the old
// representation may be gone. A one-word status stays as it is and records no location. The early
// return also spares a shared representation from being copied for an empty location.
uintptr_t Status::AddSourceLocationImpl(uintptr_t rep, SourceLocation location) {
  if (IsInlined(rep) || location.empty()) return rep;
  StatusRep* unique = PrepareToModify(rep);
  unique->AddSourceLocation(location);
  return PointerToRep(unique);
}

// Takes over the caller's reference to rep, so the old word must not be used or released again.
// The result has a count of 1 and can be changed without other copies noticing.
StatusRep* Status::PrepareToModify(uintptr_t rep) {
  if (IsInlined(rep)) {
    // A moved-from status keeps reading as one after the change.
    return new StatusRep(InlinedRepToCode(rep), InlinedMessage(rep), nullptr);
  }
  return RepToPointer(rep)->CloneAndUnref();
}

std::string Status::ToStringSlow(uintptr_t rep, StatusToStringMode mode) {
  // Only the plain OK word prints as a bare "OK". A heap status with code 0 takes the last path
  // and prints "OK: " and its message.
  if (rep == kOkRep) return "OK";
  if (IsInlined(rep)) {
    // The separator stays even without a message, as in "CANCELLED: ".
    return StrCat(StatusCodeToString(static_cast<StatusCode>(InlinedRepToCode(rep))), ": ",
                  InlinedMessage(rep));
  }
  return RepToPointer(rep)->ToString(mode);
}

bool Status::EqualsSlow(uintptr_t a, uintptr_t b) {
  if (IsInlined(a) && IsInlined(b)) return a == b;
  // After the swap, a one-word operand, if there is one, is in a, so a single branch handles both
  // mixed orders.
  if (IsInlined(b)) std::swap(a, b);
  if (IsInlined(a)) {
    // A one-word status equals a heap one that carries nothing more: its code, its message and
    // no payload (a saved stack trace aside).
    const StatusRep inlined(InlinedRepToCode(a), InlinedMessage(a), nullptr);
    // The temporary lives on the stack and must never reach Unref, which would delete it. The
    // comparison leaves reference counts alone.
    return inlined == *RepToPointer(b);
  }
  return *RepToPointer(a) == *RepToPointer(b);
}

std::optional<Cord> Status::GetPayload(string_view type_url) const {
  if (IsInlined(rep_)) return std::nullopt;
  return RepToPointer(rep_)->GetPayload(type_url);
}

void Status::SetPayload(string_view type_url, Cord payload) {
  if (ok()) return;
  // From here until the assignment below, rep_ may name a representation this status no longer
  // holds. A one-word error moves to the heap here.
  StatusRep* rep = PrepareToModify(rep_);
  rep->SetPayload(type_url, std::move(payload));
  rep_ = PointerToRep(rep);
}

bool Status::ErasePayload(string_view type_url) {
  if (IsInlined(rep_)) return false;
  // Nothing to erase: leave a shared representation shared.
  if (!status_internal::FindPayloadIndexByUrl(RepToPointer(rep_)->payloads(), type_url)) {
    return false;
  }
  // Example: two statuses share code 5 with an empty message and one payload. PrepareToModify
  // copies the representation, the erasure empties and frees that copy, and this status becomes
  // one word, while the other status keeps its payload.
  const StatusRep::EraseResult result = PrepareToModify(rep_)->ErasePayload(type_url);
  rep_ = result.new_rep;
  return result.erased;
}

void Status::ForEachPayload(
    container_internal::FunctionRef<void(string_view, const Cord&)> visitor) const {
  if (!IsInlined(rep_)) RepToPointer(rep_)->ForEachPayload(visitor);
}

// The span points into the representation and is valid only while this status keeps it unchanged.
std::span<const SourceLocation> Status::GetSourceLocations() const {
  if (IsInlined(rep_)) return {};
  return RepToPointer(rep_)->GetSourceLocations();
}

// The string is allocated once and never destroyed, so references to it stay valid even in code
// that runs during process exit.
const std::string& Status::EmptyString() {
  static const std::string* const empty = new std::string;
  return *empty;
}

const std::string& Status::MovedFromString() {
  static const std::string* const moved_from = new std::string(kMovedFromString);
  return *moved_from;
}

std::ostream& operator<<(std::ostream& os, const Status& status) {
  return os << status.ToString(StatusToStringMode::kWithEverything);
}

// ----- canonical errors ----------------------------------------------------------------------

#define KVTX_CANONICAL_ERROR(Name, Code)                                                           \
  Status Name##Error(string_view message, SourceLocation location) {                               \
    return Status(StatusCode::k##Code, message, location);                                         \
  }                                                                                                \
  bool Is##Name(const Status& status) {                                                            \
    return status.code() == StatusCode::k##Code;                                                   \
  }

// Each line defines a maker and a test, here CancelledError and IsCancelled. The first argument
// forms the function names and the second picks the enumerator.
KVTX_CANONICAL_ERROR(Cancelled, Cancelled)
KVTX_CANONICAL_ERROR(Unknown, Unknown)
KVTX_CANONICAL_ERROR(InvalidArgument, InvalidArgument)
KVTX_CANONICAL_ERROR(DeadlineExceeded, DeadlineExceeded)
KVTX_CANONICAL_ERROR(NotFound, NotFound)
KVTX_CANONICAL_ERROR(AlreadyExists, AlreadyExists)
KVTX_CANONICAL_ERROR(PermissionDenied, PermissionDenied)
KVTX_CANONICAL_ERROR(ResourceExhausted, ResourceExhausted)
KVTX_CANONICAL_ERROR(FailedPrecondition, FailedPrecondition)
KVTX_CANONICAL_ERROR(Aborted, Aborted)
KVTX_CANONICAL_ERROR(OutOfRange, OutOfRange)
KVTX_CANONICAL_ERROR(Unimplemented, Unimplemented)
KVTX_CANONICAL_ERROR(Internal, Internal)
KVTX_CANONICAL_ERROR(Unavailable, Unavailable)
KVTX_CANONICAL_ERROR(DataLoss, DataLoss)
KVTX_CANONICAL_ERROR(Unauthenticated, Unauthenticated)

#undef KVTX_CANONICAL_ERROR

// ----- errno ---------------------------------------------------------------------------------

StatusCode ErrnoToStatusCode(int error_number) {
  // Error numbers that are equal on the platform can have only one label, as a duplicate case
  // value does not compile. That is why aliases appear as remarks beside ENOTSUP and EAGAIN.
  switch (error_number) {
  case 0:
    return StatusCode::kOk;
  case ECANCELED:
    return StatusCode::kCancelled;
  case E2BIG:
  case EFAULT:
  case EINVAL:
  case ENOTTY:
  case ESPIPE:
  case EDOM:
  case ENOTSOCK:
  case EDESTADDRREQ:
  case EPROTOTYPE:
  case ENOPROTOOPT:
  case ENAMETOOLONG:
  case EILSEQ:
    return StatusCode::kInvalidArgument;
  case ETIMEDOUT:
    return StatusCode::kDeadlineExceeded;
  case ENOENT:
  case ESRCH:
  case ENXIO:
  case ENODEV:
    return StatusCode::kNotFound;
  case EEXIST:
  case EALREADY:
  case EADDRNOTAVAIL:
    return StatusCode::kAlreadyExists;
  case EPERM:
  case EACCES:
  case EROFS:
    return StatusCode::kPermissionDenied;
  case ENOMEM:
  case ENFILE:
  case EMFILE:
  case ENOSPC:
  case EMLINK:
  case ENOBUFS:
  case EUSERS:
  case EDQUOT:
  case ENODATA:
    return StatusCode::kResourceExhausted;
  case EBADF:
  case ECHILD:
  case ENOTBLK:
  case EBUSY:
  case ENOTDIR:
  case EISDIR:
  case ETXTBSY:
  case EPIPE:
  case EADDRINUSE:
  case EISCONN:
  case ENOTCONN:
  case ESHUTDOWN:
  case ENOTEMPTY:
    return StatusCode::kFailedPrecondition;
  case EDEADLK:
  case ESTALE:
    return StatusCode::kAborted;
  case EFBIG:
  case ERANGE:
  case EOVERFLOW:
    return StatusCode::kOutOfRange;
  case EXDEV:
  case EPROTONOSUPPORT:
  case ESOCKTNOSUPPORT:
  case ENOTSUP:  // also EOPNOTSUPP on this platform
  case EPFNOSUPPORT:
  case EAFNOSUPPORT:
  case ENOSYS:
    return StatusCode::kUnimplemented;
  // Interrupted and would-block calls share this code with network failures, so a caller that must
  // tell them apart needs the original error number.
  case EINTR:
  case EAGAIN:  // also EWOULDBLOCK
  case ENETDOWN:
  case ENETUNREACH:
  case ENETRESET:
  case ECONNABORTED:
  case ECONNRESET:
  case ECONNREFUSED:
  case EHOSTDOWN:
  case EHOSTUNREACH:
  case ENOLCK:
  case ENOLINK:
    return StatusCode::kUnavailable;
  // Catches every number not listed, such as EIO, and also negative values, so a negated errno
  // must be turned positive first.
  default:
    return StatusCode::kUnknown;
  }
}

// Error number 0 gives an OK status, and the message is then dropped. Otherwise the system's text
// follows the caller's: ENOENT with "open" gives a NOT_FOUND status whose message starts with
// "open: ".
Status ErrnoToStatus(int error_number, string_view message, SourceLocation location) {
  return Status(ErrnoToStatusCode(error_number),
                StrCat(message, ": ", base_internal::StrError(error_number)), location);
}

// The pointer lives no longer than the message it views, and a NUL inside the message cuts the C
// string short.
const char* StatusMessageAsCStr(const Status& status) {
  // Every message view points into a NUL-terminated string: a heap message or a literal.
  return status.message().data();
}

// Affects errors built afterwards; existing statuses neither gain nor lose a trace.
void StatusSavesStackTrace(bool on) {
  save_stack_trace.store(on, std::memory_order_relaxed);
}

bool DoesStatusSaveStackTrace() {
  return save_stack_trace.load(std::memory_order_relaxed);
}

// ----- internals for builders and checks -------------------------------------------------------

namespace status_internal {

// Builds the representation directly because MakeRep turns code 0 into the plain OK word and would
// lose the message.
Status MakeNonOkStatusWithOkCode(string_view message) {
  return Status::FromRep(Status::PointerToRep(new StatusRep(0, message, nullptr)));
}

// The string is never freed, so the pointer stays valid for the rest of the process and the caller
// must not delete it. Prefix "x" gives "x (NOT_FOUND: gone)" for a status that prints as
// "NOT_FOUND: gone".
const char* MakeCheckFailString(const Status* status, const char* prefix) {
  auto* text = new std::string(
      StrCat(prefix, " (", status->ToString(StatusToStringMode::kWithEverything), ")"));
  DoIgnoreLeak(text);
  return text->c_str();
}

// Does nothing while trace saving is off. Staying out of line keeps the number of frames to skip
// constant.
KVTX_ATTRIBUTE_NOINLINE void SaveFirstStackTrace(Status* status) {
  if (DoesStatusSaveStackTrace()) InternalSaveFirstStackTrace(status, kMaxStackTraceDepth, 2);
}

KVTX_ATTRIBUTE_NOINLINE void InternalSaveFirstStackTrace(Status* status, int max_depth, int skip) {
  if (status->ok()) return;
  // The word is taken out of the status first because PrepareToModify uses up its reference; the
  // assignment at the end must not release it again.
  StatusRep* rep = Status::PrepareToModify(status->ReleaseRep());
  // One more frame is skipped to account for this function's own.
  rep->SaveStackTrace(max_depth, skip + 1);
  *status = Status::FromRep(Status::PointerToRep(rep));
}

}  // namespace status_internal
}  // namespace KVTx_corex
