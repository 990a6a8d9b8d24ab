/*
 * Turns a check into one statement that does nothing when it holds and otherwise builds a message
 * object the caller can stream into. Boolean checks hand their source text to the message, while
 * comparison and string checks call a helper that returns null on success or the finished failure
 * text. The message class decides how the process ends: LogMessageFatal aborts with a trace,
 * LogMessageQuietlyFatal exits without one. The public macros just pick the class, helper and
 * operator text for the internal macros.
 */
#pragma once

// Checks of invariants. A failed check logs "Check failed: " with the condition (for the
// comparison forms also both operands, "a == b (3 vs. 4)"), a space and whatever the statement
// streams, then "*** Check failure stack trace: ***" and the frames, and aborts.
//
//   CHECK(tile != nullptr) << "no tile for " << key;
//   CHECK_EQ(count, expected);
//   CHECK_STREQ(name, "main");
//
// QCHECK forms end the process with exit status 1 and no stack trace. DCHECK forms check in
// debug builds only; in release builds their operands are not evaluated.
//
// The test framework has short macros of the same names: a test file that includes this
// header defines DOCTEST_CONFIG_NO_SHORT_MACRO_NAMES and uses the DOCTEST_ forms.

#include "corelib/log/internal/conditions.h"

// condition_text comes ready-made, since stringizing here would show the condition after macro
// expansion and inside the parentheses the callers add.
#define KVTX_LOG_INTERNAL_CHECK_IMPL(message_class, condition, condition_text)                     \
  KVTX_LOG_INTERNAL_CONDITION(KVTX_PREDICT_FALSE(!(condition)))                                    \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::message_class(__FILE__, __LINE__,          \
                                                                      condition_text)

// name##Impl does the comparing, so op is mere text and must agree with name. For a = 3 and b = 4,
// CHECK_EQ(a, b) gets "a == b (3 vs. 4)" from Check_EQImpl and hands it to the message. The body
// ends the process, so the loop never comes round and the operands are evaluated once. Being a
// while, it cannot capture an else that follows the check, as an if would.
#define KVTX_LOG_INTERNAL_CHECK_OP(message_class, name, op, val1, val2)                            \
  while (const char* kvtx_log_internal_check_op_result =                                           \
             ::KVTx_corex::log_internal::name##Impl((val1), (val2), #val1 " " #op " " #val2))      \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::message_class(                             \
      __FILE__, __LINE__, kvtx_log_internal_check_op_result)

// strcmp and true paste into CheckstrcmptrueImpl. Pasted arguments are not macro-expanded, so a C
// library that defines strcmp as a macro cannot change that name. op is again just text; expected
// decides whether equal or differing strings pass.
#define KVTX_LOG_INTERNAL_CHECK_STROP(message_class, func, expected, op, s1, s2)                   \
  while (const char* kvtx_log_internal_check_op_result =                                           \
             ::KVTx_corex::log_internal::Check##func##expected##Impl((s1), (s2),                   \
                                                                     #s1 " " #op " " #s2))         \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::message_class(                             \
      __FILE__, __LINE__, kvtx_log_internal_check_op_result)

// The text is taken here, before macros in the condition expand, so CHECK(p != NULL) reports "p !=
// NULL". A comma outside parentheses, as in std::is_same_v<A, B>, splits the argument, so such a
// condition needs its own pair.
#define CHECK(condition) KVTX_LOG_INTERNAL_CHECK_IMPL(LogMessageFatal, (condition), #condition)
#define QCHECK(condition)                                                                          \
  KVTX_LOG_INTERNAL_CHECK_IMPL(LogMessageQuietlyFatal, (condition), #condition)

// These operands pass through another macro before they become text, so a macro among them shows
// expanded: with LIMIT defined as 8, CHECK_EQ(n, LIMIT) reports "n == 8".
#define CHECK_EQ(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_NE, !=, val1, val2)
#define CHECK_LE(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_LE, <=, val1, val2)
#define CHECK_LT(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_LT, <, val1, val2)
#define CHECK_GE(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_GE, >=, val1, val2)
#define CHECK_GT(val1, val2) KVTX_LOG_INTERNAL_CHECK_OP(LogMessageFatal, Check_GT, >, val1, val2)
#define QCHECK_EQ(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_EQ, ==, val1, val2)
#define QCHECK_NE(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_NE, !=, val1, val2)
#define QCHECK_LE(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_LE, <=, val1, val2)
#define QCHECK_LT(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_LT, <, val1, val2)
#define QCHECK_GE(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_GE, >=, val1, val2)
#define QCHECK_GT(val1, val2)                                                                      \
  KVTX_LOG_INTERNAL_CHECK_OP(LogMessageQuietlyFatal, Check_GT, >, val1, val2)

// Strings are compared by content and null is accepted: two nulls are equal, null and "x" differ.
#define CHECK_STREQ(s1, s2) KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageFatal, strcmp, true, ==, s1, s2)
#define CHECK_STRNE(s1, s2)                                                                        \
  KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageFatal, strcmp, false, !=, s1, s2)
#define CHECK_STRCASEEQ(s1, s2)                                                                    \
  KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageFatal, strcasecmp, true, ==, s1, s2)
#define CHECK_STRCASENE(s1, s2)                                                                    \
  KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageFatal, strcasecmp, false, !=, s1, s2)
#define QCHECK_STREQ(s1, s2)                                                                       \
  KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageQuietlyFatal, strcmp, true, ==, s1, s2)
#define QCHECK_STRNE(s1, s2)                                                                       \
  KVTX_LOG_INTERNAL_CHECK_STROP(LogMessageQuietlyFatal, strcmp, false, !=, s1, s2)

#ifdef NDEBUG
// The parameters vanish in the preprocessor, so release builds do not even compile the operands. A
// call whose side effect matters must stay out of these forms.
#define DCHECK(condition) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_EQ(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_NE(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_LE(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_LT(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_GE(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_GT(val1, val2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_STREQ(s1, s2) KVTX_LOG_INTERNAL_NOP_STREAM
#define DCHECK_STRNE(s1, s2) KVTX_LOG_INTERNAL_NOP_STREAM
#else
#define DCHECK(condition) CHECK(condition)
#define DCHECK_EQ(val1, val2) CHECK_EQ(val1, val2)
#define DCHECK_NE(val1, val2) CHECK_NE(val1, val2)
#define DCHECK_LE(val1, val2) CHECK_LE(val1, val2)
#define DCHECK_LT(val1, val2) CHECK_LT(val1, val2)
#define DCHECK_GE(val1, val2) CHECK_GE(val1, val2)
#define DCHECK_GT(val1, val2) CHECK_GT(val1, val2)
#define DCHECK_STREQ(s1, s2) CHECK_STREQ(s1, s2)
#define DCHECK_STRNE(s1, s2) CHECK_STRNE(s1, s2)
#endif
