#pragma once

// Log statements:
//
//   LOG(INFO) << "loaded " << n << " tiles";
//   LOG(FATAL) << "unreachable";          // writes the line and a stack trace, then aborts
//   LOG(LEVEL(severity)) << ...;           // a severity chosen at run time
//   LOG_IF(WARNING, slow) << ...;
//   PLOG(ERROR) << "open";                 // appends ": <errno text> [<errno>]"
//   VLOG(2) << ...;                        // only when verbose logging is at 2 or more here
//
// Severities: INFO, WARNING, ERROR, FATAL, QFATAL (exit status 1, no stack trace) and DFATAL
// (FATAL in debug builds, ERROR otherwise). Lines go to the registered log sinks, which by
// default means standard error.

#include "corelib/log/internal/conditions.h"
#include "corelib/log/vlog_is_on.h"

#define LOG(severity) KVTX_LOG_INTERNAL_FLUSHER KVTX_LOG_INTERNAL_MESSAGE_##severity

#define LOG_IF(severity, condition)                                                                \
  KVTX_LOG_INTERNAL_CONDITION(condition)                                                           \
  KVTX_LOG_INTERNAL_FLUSHER KVTX_LOG_INTERNAL_MESSAGE_##severity

#define PLOG(severity) KVTX_LOG_INTERNAL_FLUSHER KVTX_LOG_INTERNAL_MESSAGE_##severity.WithPerror()

#define VLOG(verbose_level)                                                                        \
  KVTX_LOG_INTERNAL_CONDITION(VLOG_IS_ON(verbose_level))                                           \
  KVTX_LOG_INTERNAL_FLUSHER KVTX_LOG_INTERNAL_MESSAGE_INFO.WithVerbosity(verbose_level)
