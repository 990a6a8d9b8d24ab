#pragma once

// Statuses with error spaces. A Status carries only a canonical code; these helpers let it
// carry a code of any error space by attaching a small payload that names the space and the
// space's own code, and keep that payload consistent when a status is re-messaged, re-coded
// or printed. A status without such a payload is in the generic space with its raw code.
//
// The setters take statuses by value or const reference and return new ones; only those
// taking a pointer change their argument.

#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"
#include "util/task/error_space.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace util {

// A status with `code` of `space`: a plain status for the generic space or code 0;
// otherwise one with the space's canonical code (not OK even when that is 0) and the
// error-space payload.
KVTx_corex::Status
MakeStatus(const ErrorSpace* space, int code, KVTx_corex::string_view message,
           KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

// Code 0 asks whether the status is OK; otherwise whether it has that code in that space.
bool HasErrorCode(const KVTx_corex::Status& status, const ErrorSpace* space, int code);
bool HasErrorSpace(const KVTx_corex::Status& status, const ErrorSpace* space);

// The same message, payloads and source locations with a new space and code.
KVTx_corex::Status SetErrorSpaceAndCode(const KVTx_corex::Status& status, const ErrorSpace* space,
                                        int code);
KVTx_corex::Status SetMessageErrorSpaceAndCode(const KVTx_corex::Status& status,
                                               KVTx_corex::string_view message,
                                               const ErrorSpace* space, int code);
// The same space, code, canonical code, payloads and source locations with a new message.
KVTx_corex::Status SetMessage(const KVTx_corex::Status& status, KVTx_corex::string_view message);
// The message becomes old + "; " + `message` (just `message` when there was none). An OK
// status or an empty `message` leaves the status as it is.
KVTx_corex::Status Annotate(const KVTx_corex::Status& status, KVTx_corex::string_view message);
// The same space, code and canonical code; no message, payloads or source locations.
KVTx_corex::Status StripMessage(const KVTx_corex::Status& status);
// Gives a status of a non-generic space another canonical code (0: the space's own mapping of
// its code), keeping message, payloads and source locations.
void SetCanonicalCode(KVTx_corex::StatusCode code, KVTx_corex::Status* status);
// Copies every payload of `from` but the error-space payload to `to`; a saved stack trace of
// `from` is appended to the one of `to`.
void CopyPayloads(KVTx_corex::Status* to, const KVTx_corex::Status& from);

// "OK", or "<space>::<code string>: <message>" followed by " [<type URL>='<escaped bytes>']"
// for each payload other than the error-space and message-set payloads, and any saved stack
// traces.
std::string StatusToString(const KVTx_corex::Status& status);
// "OK", or "<space>::<code string>".
std::string ErrorSpaceAndStatusToString(const KVTx_corex::Status& status);

// Saves the current stack in `status` (at most `max_depth` frames, skipping `skip` frames
// above the caller).
void SaveStackTraceToStatus(KVTx_corex::Status* status, int max_depth, int skip);

inline KVTx_corex::StatusCode ToCorexStatusCode(error::Code code) {
  return static_cast<KVTx_corex::StatusCode>(code);
}
inline error::Code ToUtilErrorCode(KVTx_corex::StatusCode code) {
  return static_cast<error::Code>(code);
}

// Does nothing; referencing it keeps the payload printer linked in.
void LinkErrorSpacePayloadReflection();

namespace status_internal {

inline constexpr char kErrorSpacePayloadUrl[] = "type.kvt/util.ErrorSpacePayload";
inline constexpr char kMessageSetPayloadUrl[] = "type.kvt/util.MessageSetPayload";

// A non-OK status whose canonical code is OK.
KVTx_corex::Status MakeNonOkStatusWithOkCode(KVTx_corex::string_view message);

// A space, given by pointer or by name, and a code of it.
class ErrorSpaceAndCode {
 public:
  ErrorSpaceAndCode(const ErrorSpace* space, int32_t code) : space_(space), code_(code) {}
  ErrorSpaceAndCode(std::string space_name, int32_t code)
      : space_(std::move(space_name)), code_(code) {}

  int32_t code() const { return code_; }
  // The space; a name that finds no registered space gives the unknown space.
  const ErrorSpace* GetErrorSpace() const;
  // The name as given, or the space's name.
  std::string GetErrorSpaceName() const;
  // Whether this names `space` (by address, or by name).
  bool MatchErrorSpace(const ErrorSpace* space) const;

 private:
  std::variant<const ErrorSpace*, std::string> space_;
  int32_t code_;
};

class ErrorSpacePayload {
 public:
  // Attaches the payload naming `space` and `code`.
  static void Set(const ErrorSpace* space, int code, KVTx_corex::Status* status);
  static void Set(KVTx_corex::string_view space_name, int code, KVTx_corex::Status* status);
  // The status's space and code: those of a payload that parses, else the generic space and
  // the status's raw code.
  static ErrorSpaceAndCode Retrieve(const KVTx_corex::Status& status);
};

// Reads the payload bytes: field 1 the code (varint), field 2 the space name, in any order,
// a repeated field overriding the earlier one. No value when anything else is there, a
// varint is malformed, the name runs past the end, or a field is missing.
std::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const KVTx_corex::Cord& payload);
// Reads a varint of at most 5 bytes (the fifth at most 15) from the front of `input` and
// removes it; no value (input unchanged) when there is none.
std::optional<uint32_t> ParseVarint32(KVTx_corex::string_view& input);

// The text of an error-space payload ("<space>::<code string>"); no value for any other
// payload, or for one that does not parse.
std::optional<std::string> PrintStatusPayload(KVTx_corex::string_view type_url,
                                              const KVTx_corex::Cord& payload);
// Installs PrintStatusPayload as the process's payload printer (done when the program loads).
void RegisterStatusPayloadPrinter();

}  // namespace status_internal
}  // namespace util
