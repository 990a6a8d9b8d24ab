#pragma once

// Fatal reports of the message runtime: broken invariants and misuse of its interfaces end the
// process with one log entry naming the reporting source file and line. Malformed input never
// comes here; readers report it by returning a null position.

#include "corelib/base/macros.h"

#include <string_view>

namespace KVTx_proto2 {
namespace internal {

// Writes "Check failed: <condition> <message>" as a fatal entry and ends the process.
KVTX_ATTRIBUTE_NORETURN KVTX_ATTRIBUTE_COLD void
FatalCheckFailure(const char* file, int line, std::string_view condition, std::string_view message);

// Writes `message` as a fatal entry and ends the process.
KVTX_ATTRIBUTE_NORETURN KVTX_ATTRIBUTE_COLD void FatalLog(const char* file, int line,
                                                          std::string_view message);

}  // namespace internal
}  // namespace KVTx_proto2

// KVTX_PROTO_CHECK(condition, message): ends the process when `condition` is false. The message
// expression (anything convertible to std::string_view) is evaluated only on failure.
#define KVTX_PROTO_CHECK(condition, message)                                                       \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(!(condition))) {                                                        \
      ::KVTx_proto2::internal::FatalCheckFailure(__FILE_NAME__, __LINE__, #condition, message);    \
    }                                                                                              \
  } while (0)

// KVTX_PROTO_CHECK_AT(file, line, condition, message): KVTX_PROTO_CHECK reported at a fixed
// place. Reports that crash triage groups by place keep that place when the code around them
// moves, so they name it themselves instead of taking the compiler's file and line.
#define KVTX_PROTO_CHECK_AT(file, line, condition, message)                                        \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(!(condition))) {                                                        \
      ::KVTx_proto2::internal::FatalCheckFailure(file, line, #condition, message);                 \
    }                                                                                              \
  } while (0)

#ifdef NDEBUG
#define KVTX_PROTO_DCHECK(condition, message)                                                      \
  do {                                                                                             \
  } while (false && (condition))
#else
#define KVTX_PROTO_DCHECK(condition, message) KVTX_PROTO_CHECK(condition, message)
#endif
