#pragma once

// DIE_IF_NULL(p): p when it is not null; otherwise a fatal log message
// "Check failed: 'p' Must be non-null" at the caller's file and line.

#include "corelib/base/macros.h"

#include <utility>

#define DIE_IF_NULL(val) ::KVTx_corex::log_internal::DieIfNull(__FILE__, __LINE__, #val, (val))

namespace KVTx_corex {
namespace log_internal {

[[noreturn]] void DieBecauseNull(const char* file, int line, const char* exprtext);

template <typename T>
T DieIfNull(const char* file, int line, const char* exprtext, T&& t) {
  if (KVTX_PREDICT_FALSE(t == nullptr)) DieBecauseNull(file, line, exprtext);
  return std::forward<T>(t);
}

}  // namespace log_internal
}  // namespace KVTx_corex
