/*
 * Builds the texts of failed comparison checks. The string checks return null on success; on
 * failure they pass both operands through a message builder, whose calls must run in a fixed order
 * (expression, first operand, second operand, end), because each writes its punctuation straight
 * into one stream. The value overloads supply the operand texts for the comparison templates,
 * whose common instantiations are compiled here once.
 */
#include "corelib/log/internal/check_op.h"

#include "corelib/debugging/leak_check.h"

#include <strings.h>

#include <cstring>

namespace KVTx_corex {
namespace log_internal {
namespace {

// The range 32 to 126 is printable ASCII. 97 appears as 'a', while 7 gives the kind and the
// number, as in "char value 7"; the cast to int makes the stream write digits instead of the raw
// character.
template <typename Char>
void MakeCheckOpCharString(std::ostream& os, Char v, const char* kind) {
  if (v >= 32 && v <= 126) {
    os << "'" << static_cast<char>(v) << "'";
  } else {
    os << kind << static_cast<int>(v);
  }
}

template <typename Char>
void MakeCheckOpCString(std::ostream& os, const Char* v) {
  // Streaming a null C string is undefined, so null is caught first.
  if (v == nullptr) {
    os << "(null)";
  } else {
    os << reinterpret_cast<const char*>(v);
  }
}

// Both null, the same pointer, or both non-null and equal by `compare`.
bool StringsEqual(const char* s1, const char* s2, int (*compare)(const char*, const char*)) {
  if (s1 == s2) return true;
  // Two nulls were settled above, so past this line neither pointer is null, as strcmp and
  // strcasecmp require.
  if (s1 == nullptr || s2 == nullptr) return false;
  return compare(s1, s2) == 0;
}

const char* MakeStringCheckText(const char* s1, const char* s2, const char* exprtext) {
  CheckOpMessageBuilder comb(exprtext);
  comb.ForVar1() << (s1 != nullptr ? s1 : "");
  comb.ForVar2() << (s2 != nullptr ? s2 : "");
  return comb.NewString();
}

}  // namespace

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* exprtext) {
  stream_ << exprtext << " (";
}

std::ostream& CheckOpMessageBuilder::ForVar2() {
  stream_ << " vs. ";
  return stream_;
}

const char* CheckOpMessageBuilder::NewString() {
  stream_ << ")";
  // Moves the text out of the stream, so a builder can deliver it only once.
  const std::string* const text = new std::string(std::move(stream_).str());
  // Tells the leak checker that this string is meant to stay allocated.
  DoIgnoreLeak(text);
  return text->c_str();
}

void MakeCheckOpValueString(std::ostream& os, char v) {
  MakeCheckOpCharString(os, v, "char value ");
}
void MakeCheckOpValueString(std::ostream& os, signed char v) {
  MakeCheckOpCharString(os, v, "signed char value ");
}
void MakeCheckOpValueString(std::ostream& os, unsigned char v) {
  MakeCheckOpCharString(os, v, "unsigned char value ");
}

void MakeCheckOpValueString(std::ostream& os, const void* p) {
  // Standard libraries differ in how they write a null pointer; this keeps the text the same.
  if (p == nullptr) {
    os << "(null)";
  } else {
    os << p;
  }
}

void MakeCheckOpValueString(std::ostream& os, std::nullptr_t) {
  os << "(null)";
}

void MakeCheckOpValueString(std::ostream& os, const char* v) {
  MakeCheckOpCString(os, v);
}
void MakeCheckOpValueString(std::ostream& os, const signed char* v) {
  MakeCheckOpCString(os, v);
}
void MakeCheckOpValueString(std::ostream& os, const unsigned char* v) {
  MakeCheckOpCString(os, v);
}
// Without the overloads for non-const pointers, a char* would match the generic template better
// than const char* and be streamed with no null test.
void MakeCheckOpValueString(std::ostream& os, char* v) {
  MakeCheckOpCString(os, v);
}
void MakeCheckOpValueString(std::ostream& os, signed char* v) {
  MakeCheckOpCString(os, v);
}
void MakeCheckOpValueString(std::ostream& os, unsigned char* v) {
  MakeCheckOpCString(os, v);
}

void MakeCheckOpValueString(std::ostream& os, const std::string& v) {
  os << v;
}

void MakeCheckOpValueString(std::ostream& os, string_view v) {
  os << std::string_view(v);
}

// These match the extern declarations in the header and have to change with them. CheckOpValue
// widens the operands, so a failed check of two ints uses the first one.
template const char* MakeCheckOpString(const int64_t&, const int64_t&, const char*);
template const char* MakeCheckOpString(const uint64_t&, const uint64_t&, const char*);
template const char* MakeCheckOpString(const uint64_t&, const int64_t&, const char*);
template const char* MakeCheckOpString(const int64_t&, const uint64_t&, const char*);
template const char* MakeCheckOpString(const bool&, const bool&, const char*);
template const char* MakeCheckOpString(const void* const&, const void* const&, const char*);

const char* CheckstrcmptrueImpl(const char* s1, const char* s2, const char* exprtext) {
  if (StringsEqual(s1, s2, std::strcmp)) return nullptr;
  return MakeStringCheckText(s1, s2, exprtext);
}

const char* CheckstrcmpfalseImpl(const char* s1, const char* s2, const char* exprtext) {
  // Two null strings count as equal, so this check fails for them, with a text ending in "( vs.
  // )".
  if (!StringsEqual(s1, s2, std::strcmp)) return nullptr;
  return MakeStringCheckText(s1, s2, exprtext);
}

const char* CheckstrcasecmptrueImpl(const char* s1, const char* s2, const char* exprtext) {
  // Letter case is ignored: "Map" and "mAP" pass here but fail the strcmp variant.
  if (StringsEqual(s1, s2, ::strcasecmp)) return nullptr;
  return MakeStringCheckText(s1, s2, exprtext);
}

const char* CheckstrcasecmpfalseImpl(const char* s1, const char* s2, const char* exprtext) {
  if (!StringsEqual(s1, s2, ::strcasecmp)) return nullptr;
  return MakeStringCheckText(s1, s2, exprtext);
}

}  // namespace log_internal
}  // namespace KVTx_corex
