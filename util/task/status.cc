/*
 * Creates, compares, rewrites and prints statuses whose code may belong to any error space. A
 * non-generic code is held twice: the status's own code is the canonical mapping, and a payload
 * under kErrorSpacePayloadUrl keeps the space's name and the original number. Set writes that
 * payload and Retrieve reads it back, taking the status as generic when it is absent or does not
 * parse. SetMessage and the functions like it build a new status, then carry payloads and source
 * locations over from the old one. A static initialiser hooks the payload printer and the
 * stack-trace flag in at load.
 */
#include "util/task/status.h"

#include "corelib/flags/kit_flags.h"
#include "corelib/status/internal/status_internal.h"
#include "corelib/status/status_payload_printer.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/str_cat.h"
#include "util/coding/coder.h"
#include "util/coding/varint.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace util {

using KVTx_corex::Cord;
using KVTx_corex::SourceLocation;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;
using KVTx_corex::string_view;
using status_internal::ErrorSpaceAndCode;
using status_internal::ErrorSpacePayload;

namespace {

// True both for the pointer Retrieve falls back to and for a parsed payload that names "generic".
bool IsGeneric(const ErrorSpaceAndCode& space_and_code) {
  return space_and_code.MatchErrorSpace(GenericErrorSpace::Get());
}

// A non-generic status: `canonical` as its code (not OK even when that is 0) and the payload
// naming `space_name` and `code`.
Status MakeSpaceStatus(string_view space_name, int code, int canonical, string_view message,
                       SourceLocation location) {
  // A Status constructed with code 0 would be a success, so a failure that its space maps to 0
  // needs the helper to stay non-OK.
  Status status = canonical == 0 ? status_internal::MakeNonOkStatusWithOkCode(message)
                                 : Status(static_cast<StatusCode>(canonical), message, location);
  ErrorSpacePayload::Set(space_name, code, &status);
  return status;
}

void CopySourceLocations(Status* to, const Status& from) {
  for (const SourceLocation& location : from.GetSourceLocations()) to->AddSourceLocation(location);
}

// The status of `space_and_code` with a message, keeping the canonical code `canonical`.
Status Remake(const ErrorSpaceAndCode& space_and_code, int canonical, string_view message) {
  // Callers pass the old status's raw code as `canonical`, so a code changed by SetCanonicalCode
  // survives instead of being recomputed from the space.
  if (IsGeneric(space_and_code)) {
    if (canonical == 0) return status_internal::MakeNonOkStatusWithOkCode(message);
    return Status(static_cast<StatusCode>(space_and_code.code()), message, SourceLocation());
  }
  return MakeSpaceStatus(space_and_code.GetErrorSpaceName(), space_and_code.code(), canonical,
                         message, SourceLocation());
}

}  // namespace

// Code 0 gives OK in every space, without asking the space, so `space` may be null only then. For
// a space that maps 12 to UNAVAILABLE, code 12 gives a status with code 14 and a payload holding
// the space's name and 12.
Status MakeStatus(const ErrorSpace* space, int code, string_view message, SourceLocation location) {
  if (space == GenericErrorSpace::Get() || code == 0) {
    return Status(static_cast<StatusCode>(code), message, location);
  }
  return MakeSpaceStatus(space->SpaceName(), code, space->CanonicalCode(code), message, location);
}

// Compares the space's own code, not the canonical one: a status made from code 12 and mapped to
// 14 matches 12 in its space but not 14 in the generic space. For code 0 the space is ignored.
bool HasErrorCode(const Status& status, const ErrorSpace* space, int code) {
  if (code == 0) return status.ok();
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  return space_and_code.code() == code && space_and_code.MatchErrorSpace(space);
}

bool HasErrorSpace(const Status& status, const ErrorSpace* space) {
  return ErrorSpacePayload::Retrieve(status).MatchErrorSpace(space);
}

Status SetErrorSpaceAndCode(const Status& status, const ErrorSpace* space, int code) {
  return SetMessageErrorSpaceAndCode(status, status.message(), space, code);
}

Status SetMessageErrorSpaceAndCode(const Status& status, string_view message,
                                   const ErrorSpace* space, int code) {
  Status result = MakeStatus(space, code, message, SourceLocation());
  // The result already has its own space payload from MakeStatus; CopyPayloads leaves out the old
  // one, which would otherwise overwrite it.
  CopyPayloads(&result, status);
  CopySourceLocations(&result, status);
  return result;
}

Status SetMessage(const Status& status, string_view message) {
  if (status.ok()) return status;
  Status result = Remake(ErrorSpacePayload::Retrieve(status), status.raw_code(), message);
  CopyPayloads(&result, status);
  CopySourceLocations(&result, status);
  return result;
}

// Joins with "; ", so "down" annotated with "retry" becomes "down; retry". An empty old message is
// replaced outright, which avoids a leading separator.
Status Annotate(const Status& status, string_view message) {
  if (status.ok() || message.empty()) return status;
  const string_view old = status.message();
  return SetMessage(status,
                    old.empty() ? std::string(message) : KVTx_corex::StrCat(old, "; ", message));
}

// Unlike SetMessage, copies nothing afterwards: the space and codes survive, but the old status's
// other payloads, stack trace and source locations do not.
Status StripMessage(const Status& status) {
  if (status.ok()) return status;
  return Remake(ErrorSpacePayload::Retrieve(status), status.raw_code(), "");
}

// Changes only the canonical code; the space and its own code stay as they were. Generic statuses,
// OK included, are left alone, since there the code is itself the identity.
void SetCanonicalCode(StatusCode code, Status* status) {
  if (code == status->code()) return;
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(*status);
  if (IsGeneric(space_and_code)) return;
  int canonical = static_cast<int>(code);
  // Passing OK asks for the space's own mapping again. If the space is not registered,
  // UnknownErrorSpace answers, giving UNKNOWN for a nonzero code.
  if (canonical == 0) {
    canonical = space_and_code.GetErrorSpace()->CanonicalCode(space_and_code.code());
  }
  // A canonical code of 0 must not turn the error into success.
  Status result = canonical == 0 ? status_internal::MakeNonOkStatusWithOkCode(status->message())
                                 : Status(static_cast<StatusCode>(canonical), status->message(),
                                          SourceLocation());
  // The error-space payload is copied here on purpose, unlike in CopyPayloads, because the result
  // must keep the same space and code.
  status->ForEachPayload([&result](string_view type_url, const Cord& payload) {
    result.SetPayload(type_url, payload);
  });
  if (std::optional<Cord> trace = status->GetPayload(KVTx_corex::status_internal::kStackTraceUrl)) {
    result.SetPayload(KVTx_corex::status_internal::kStackTraceUrl, *std::move(trace));
  }
  CopySourceLocations(&result, *status);
  *status = std::move(result);
}

// Skips the error-space payload because it identifies the code: copying it would give `to` the
// space and code of `from`. Other payloads replace those under the same URL, while stack traces
// are joined, with the trace of `to` first.
void CopyPayloads(Status* to, const Status& from) {
  from.ForEachPayload([to](string_view type_url, const Cord& payload) {
    if (type_url != status_internal::kErrorSpacePayloadUrl) to->SetPayload(type_url, payload);
  });
  std::optional<Cord> from_trace = from.GetPayload(KVTx_corex::status_internal::kStackTraceUrl);
  if (!from_trace.has_value() || to->ok()) return;
  // Trace payloads are sequences of fixed-size records: joining them keeps both stacks.
  Cord joined = to->GetPayload(KVTx_corex::status_internal::kStackTraceUrl).value_or(Cord());
  joined.Append(*from_trace);
  to->SetPayload(KVTx_corex::status_internal::kStackTraceUrl, std::move(joined));
}

// Gives text such as "rpc.test::rpc 12: down [type.kvt/extra='x']". For an unregistered space the
// name still comes from the payload but the code string from UnknownErrorSpace, as in
// "tiles::UNKNOWN (code=5): ...". The error-space payload is left out of the brackets because the
// prefix already shows it.
std::string StatusToString(const Status& status) {
  if (status.ok()) return "OK";
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  std::string text = KVTx_corex::StrCat(
      space_and_code.GetErrorSpaceName(),
      "::", space_and_code.GetErrorSpace()->String(space_and_code.code()), ": ", status.message());
  status.ForEachPayload([&text](string_view type_url, const Cord& payload) {
    if (type_url == status_internal::kErrorSpacePayloadUrl ||
        type_url == status_internal::kMessageSetPayloadUrl) {
      return;
    }
    KVTx_corex::StrAppend(&text, " [", type_url, "='", KVTx_corex::CHexEscape(std::string(payload)),
                          "']");
  });
  KVTx_corex::status_internal::AppendStackTraces(status, &text);
  return text;
}

std::string ErrorSpaceAndStatusToString(const Status& status) {
  if (status.ok()) return "OK";
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  return KVTx_corex::StrCat(space_and_code.GetErrorSpaceName(),
                            "::", space_and_code.GetErrorSpace()->String(space_and_code.code()));
}

void SaveStackTraceToStatus(Status* status, int max_depth, int skip) {
  // One more frame: this function's own.
  KVTx_corex::status_internal::InternalSaveFirstStackTrace(status, max_depth, skip + 1);
}

void LinkErrorSpacePayloadReflection() {}

namespace status_internal {

Status MakeNonOkStatusWithOkCode(string_view message) {
  return KVTx_corex::status_internal::MakeNonOkStatusWithOkCode(message);
}

// Never null. A stored name is looked up on each call, so a space registered after the payload was
// parsed is still found.
const ErrorSpace* ErrorSpaceAndCode::GetErrorSpace() const {
  const ErrorSpace* space = nullptr;
  if (const auto* pointer = std::get_if<const ErrorSpace*>(&space_)) {
    space = *pointer;
  } else {
    space = ErrorSpace::Find(std::get<std::string>(space_));
  }
  return space != nullptr ? space : internal_status::UnknownErrorSpace::Get();
}

std::string ErrorSpaceAndCode::GetErrorSpaceName() const {
  if (const auto* name = std::get_if<std::string>(&space_)) return *name;
  return std::string(GetErrorSpace()->SpaceName());
}

// A stored name is compared as text without consulting the registry, so the match works even for a
// space that was never registered.
bool ErrorSpaceAndCode::MatchErrorSpace(const ErrorSpace* space) const {
  if (const auto* pointer = std::get_if<const ErrorSpace*>(&space_)) return *pointer == space;
  return space != nullptr && std::get<std::string>(space_) == space->SpaceName();
}

void ErrorSpacePayload::Set(const ErrorSpace* space, int code, Status* status) {
  Set(space->SpaceName(), code, status);
}

void ErrorSpacePayload::Set(string_view space_name, int code, Status* status) {
  const auto code_bits = static_cast<uint32_t>(code);  // a negative code takes five bytes
  const auto name_length = static_cast<uint32_t>(space_name.size());
  // The exact encoded size, with 2 for the tag bytes. Code 12 in "rpc.test" takes 2 + 1 + 1 + 8 =
  // 12 bytes.
  const size_t size = 2 + KVTx_Encoder::varint32_length(code_bits) +
                      KVTx_Encoder::varint32_length(name_length) + space_name.size();
  // Names of up to 120 bytes fit here even with a five-byte code (2 + 5 + 1 + 120 = 128); longer
  // ones may need the heap.
  char stack_buffer[128];
  std::unique_ptr<char[]> heap_buffer;
  char* buffer = stack_buffer;
  if (size > sizeof(stack_buffer)) {
    heap_buffer.reset(new char[size]);
    buffer = heap_buffer.get();
  }
  char* p = buffer;
  *p++ = 0x08;  // field 1, varint
  p = Varint::KVTx_Encode32(p, code_bits);
  *p++ = 0x12;  // field 2, length-delimited
  p = Varint::KVTx_Encode32(p, name_length);
  // An empty view may hold a null pointer, which memcpy must not receive even for zero bytes.
  if (!space_name.empty()) std::memcpy(p, space_name.data(), space_name.size());
  status->SetPayload(kErrorSpacePayloadUrl, Cord(string_view(buffer, size)));
}

ErrorSpaceAndCode ErrorSpacePayload::Retrieve(const Status& status) {
  if (std::optional<Cord> payload = status.GetPayload(kErrorSpacePayloadUrl)) {
    if (std::optional<ErrorSpaceAndCode> parsed = ParseErrorSpacePayload(*payload)) {
      return *std::move(parsed);
    }
  }
  // Uses raw_code() because code() folds numbers outside the canonical range into UNKNOWN: a raw
  // 99 stays 99 here.
  return ErrorSpaceAndCode(GenericErrorSpace::Get(), status.raw_code());
}

// Reads seven bits per byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. `input` advances
// only on success; truncated or overlong input gives nullopt and leaves it untouched.
std::optional<uint32_t> ParseVarint32(string_view& input) {
  uint32_t value = 0;
  for (size_t i = 0; i < input.size() && i < 5; ++i) {
    const auto byte = static_cast<uint8_t>(input[i]);
    // Four bytes supply 28 bits, so the fifth may add only four more. A larger value would
    // overflow 32 bits or ask for a sixth byte.
    if (i == 4 && byte > 0x0F) return std::nullopt;
    value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      input.remove_prefix(i + 1);
      return value;
    }
  }
  return std::nullopt;
}

// Accepts the two fields in either order, the last one winning if repeated. Any other tag, a
// truncated field or a missing field rejects the whole payload, so no partial result reaches
// Retrieve.
std::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const Cord& payload) {
  const std::string bytes(payload);
  string_view input = bytes;
  std::optional<int32_t> code;
  std::optional<std::string> name;
  while (!input.empty()) {
    const char tag = input.front();
    input.remove_prefix(1);
    if (tag == 0x08) {
      const std::optional<uint32_t> value = ParseVarint32(input);
      if (!value.has_value()) return std::nullopt;
      // Undoes the unsigned cast in Set, so 0xFFFFFFFF comes back as -1.
      code = static_cast<int32_t>(*value);
    } else if (tag == 0x12) {
      const std::optional<uint32_t> length = ParseVarint32(input);
      // The length comes from the payload, so it is checked against the bytes left before substr
      // and remove_prefix rely on it.
      if (!length.has_value() || *length > input.size()) return std::nullopt;
      // Copied because `input` points into the local `bytes`, which is gone once the function
      // returns.
      name = std::string(input.substr(0, *length));
      input.remove_prefix(*length);
    } else {
      return std::nullopt;
    }
  }
  if (!code.has_value() || !name.has_value()) return std::nullopt;
  return ErrorSpaceAndCode(*std::move(name), *code);
}

// Renders the error-space payload as space and code, such as "rpc.test::rpc 12"; nullopt means it
// has no text for this payload.
std::optional<std::string> PrintStatusPayload(string_view type_url, const Cord& payload) {
  if (type_url != kErrorSpacePayloadUrl) return std::nullopt;
  const std::optional<ErrorSpaceAndCode> parsed = ParseErrorSpacePayload(payload);
  if (!parsed.has_value()) return std::nullopt;
  return KVTx_corex::StrCat(parsed->GetErrorSpaceName(),
                            "::", parsed->GetErrorSpace()->String(parsed->code()));
}

void RegisterStatusPayloadPrinter() {
  KVTx_corex::status_internal::SetStatusPayloadPrinter(&PrintStatusPayload);
}

}  // namespace status_internal

namespace {

// At load: install the payload printer, and let the flag decide whether new statuses save
// their stack (the callback runs once now and after every change).
[[maybe_unused]] const bool kStatusHooksInstalled = [] {
  status_internal::RegisterStatusPayloadPrinter();
  FLAGS_util_status_save_stack_trace.impl().SetCallback(
      [] { KVTx_corex::StatusSavesStackTrace(FLAGS_util_status_save_stack_trace.Get()); });
  // The value carries no information; initialising the constant is what runs the lambda.
  return true;
}();

}  // namespace
}  // namespace util
