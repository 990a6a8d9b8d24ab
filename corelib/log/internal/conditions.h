#pragma once

// Pieces shared by the LOG and CHECK macros.

#include "corelib/base/macros.h"
#include "corelib/log/internal/check_op.h"
#include "corelib/log/internal/log_message.h"

// Makes the rest of a statement conditional without an `if`, so that a macro followed by an
// `else` in the caller's code keeps the caller's meaning:
//   KVTX_LOG_INTERNAL_CONDITION(cond) <statement that streams into a message>;
#define KVTX_LOG_INTERNAL_CONDITION(condition)                                                     \
  switch (0)                                                                                       \
  case 0:                                                                                          \
  default:                                                                                         \
    !(condition) ? (void)0:

#define KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::LogMessageFlusher()&&

#define KVTX_LOG_INTERNAL_MESSAGE_INFO                                                             \
  ::KVTx_corex::log_internal::LogMessage(__FILE__, __LINE__,                                       \
                                         ::KVTx_corex::log_internal::LogMessage::InfoTag{})
#define KVTX_LOG_INTERNAL_MESSAGE_WARNING                                                          \
  ::KVTx_corex::log_internal::LogMessage(__FILE__, __LINE__,                                       \
                                         ::KVTx_corex::log_internal::LogMessage::WarningTag{})
#define KVTX_LOG_INTERNAL_MESSAGE_ERROR                                                            \
  ::KVTx_corex::log_internal::LogMessage(__FILE__, __LINE__,                                       \
                                         ::KVTx_corex::log_internal::LogMessage::ErrorTag{})
#define KVTX_LOG_INTERNAL_MESSAGE_FATAL                                                            \
  ::KVTx_corex::log_internal::LogMessageFatal(__FILE__, __LINE__)
#define KVTX_LOG_INTERNAL_MESSAGE_QFATAL                                                           \
  ::KVTx_corex::log_internal::LogMessageQuietlyFatal(__FILE__, __LINE__)
#ifdef NDEBUG
#define KVTX_LOG_INTERNAL_MESSAGE_DFATAL KVTX_LOG_INTERNAL_MESSAGE_ERROR
#else
#define KVTX_LOG_INTERNAL_MESSAGE_DFATAL                                                           \
  ::KVTx_corex::log_internal::LogMessageDebugFatal(__FILE__, __LINE__)
#endif
// A severity chosen at run time.
#define KVTX_LOG_INTERNAL_MESSAGE_LEVEL(severity)                                                  \
  ::KVTx_corex::log_internal::LogMessage(__FILE__, __LINE__, severity)

// The statement part of a check that is compiled out: nothing in it runs.
#define KVTX_LOG_INTERNAL_NOP_STREAM                                                               \
  while (false) ::KVTx_corex::log_internal::NullStream()
