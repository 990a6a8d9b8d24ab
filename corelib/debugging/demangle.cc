// A recursive-descent parser over the Itanium C++ ABI mangling grammar. Every Parse function
// either consumes its production and returns true, or returns false with the parse state
// (input position, output position and the output bookkeeping) exactly as it found it, so
// alternatives can be tried one after another. Text written by a failed alternative is
// discarded by the same restore.
//
// The file is one grammar's parser and stays whole: the productions call one another
// recursively, share the state, the budgets and the output helpers above them, and the
// token matchers inline into every production that loops over them.

#include "corelib/debugging/demangle.h"

#include "corelib/debugging/demangle_rust.h"

#include <cxxabi.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace KVTx_corex {
namespace debugging_internal {

// The part of the parser state that alternatives save and restore.
struct ParseState {
  int mangled_idx;    // next input character
  int out_cur_idx;    // characters written; above out_end_idx after an overflow
  int prev_name_idx;  // where the last identifier was written
  unsigned prev_name_length : 16;
  signed nest_level : 15;  // -1 outside a nested name, else components written so far
  unsigned append : 1;     // whether anything is written
};
static_assert(sizeof(ParseState) == 4 * sizeof(int), "parse state is saved on every branch");

struct State {
  const char* mangled_begin;
  char* out;
  int out_end_idx;
  int recursion_depth;
  int steps;
  ParseState parse_state;
};

namespace {

// Recursion depth bounds the stack on deeply nested input; the step budget bounds the time on
// input that makes the parser backtrack a lot.
constexpr int kMaxRecursionDepth = 256;
constexpr int kMaxSteps = 1 << 17;

// Counts one entry into a parse function or token matcher.
class ComplexityGuard {
 public:
  explicit ComplexityGuard(State* state) : state_(state) {
    ++state_->recursion_depth;
    ++state_->steps;
  }
  ~ComplexityGuard() { --state_->recursion_depth; }
  ComplexityGuard(const ComplexityGuard&) = delete;
  ComplexityGuard& operator=(const ComplexityGuard&) = delete;

  bool IsTooComplex() const {
    return state_->recursion_depth > kMaxRecursionDepth || state_->steps > kMaxSteps;
  }

 private:
  State* const state_;
};

#define KVTX_DEMANGLE_GUARD(state)                                                                 \
  ComplexityGuard guard(state);                                                                    \
  if (guard.IsTooComplex()) return false

struct AbbrevPair {
  const char* abbrev;
  const char* real_name;
  int arity;  // operand count for operators; unused elsewhere
};

// Operators by their two-letter code. The arity tells the expression parser how many operands
// follow; the zero-arity entries are parsed by their own expression forms.
constexpr AbbrevPair kOperatorList[] = {
    {"nw", "new", 0},      {"na", "new[]", 0},  {"dl", "delete", 1}, {"da", "delete[]", 1},
    {"aw", "co_await", 1}, {"ps", "+", 1},      {"ng", "-", 1},      {"ad", "&", 1},
    {"de", "*", 1},        {"co", "~", 1},      {"pl", "+", 2},      {"mi", "-", 2},
    {"ml", "*", 2},        {"dv", "/", 2},      {"rm", "%", 2},      {"an", "&", 2},
    {"or", "|", 2},        {"eo", "^", 2},      {"aS", "=", 2},      {"pL", "+=", 2},
    {"mI", "-=", 2},       {"mL", "*=", 2},     {"dV", "/=", 2},     {"rM", "%=", 2},
    {"aN", "&=", 2},       {"oR", "|=", 2},     {"eO", "^=", 2},     {"ls", "<<", 2},
    {"rs", ">>", 2},       {"lS", "<<=", 2},    {"rS", ">>=", 2},    {"ss", "<=>", 2},
    {"eq", "==", 2},       {"ne", "!=", 2},     {"lt", "<", 2},      {"gt", ">", 2},
    {"le", "<=", 2},       {"ge", ">=", 2},     {"nt", "!", 1},      {"aa", "&&", 2},
    {"oo", "||", 2},       {"pp", "++", 1},     {"mm", "--", 1},     {"cm", ",", 2},
    {"pm", "->*", 2},      {"pt", "->", 0},     {"cl", "()", 0},     {"ix", "[]", 2},
    {"qu", "?", 3},        {"st", "sizeof", 0}, {"sz", "sizeof", 1}, {"sZ", "sizeof...", 0},
};

constexpr AbbrevPair kBuiltinTypeList[] = {
    {"v", "void", 0},        {"w", "wchar_t", 0},
    {"b", "bool", 0},        {"c", "char", 0},
    {"a", "signed char", 0}, {"h", "unsigned char", 0},
    {"s", "short", 0},       {"t", "unsigned short", 0},
    {"i", "int", 0},         {"j", "unsigned int", 0},
    {"l", "long", 0},        {"m", "unsigned long", 0},
    {"x", "long long", 0},   {"y", "unsigned long long", 0},
    {"n", "__int128", 0},    {"o", "unsigned __int128", 0},
    {"f", "float", 0},       {"d", "double", 0},
    {"e", "long double", 0}, {"g", "__float128", 0},
    {"z", "ellipsis", 0},    {"De", "decimal128", 0},
    {"Dd", "decimal64", 0},  {"Dc", "decltype(auto)", 0},
    {"Da", "auto", 0},       {"Dn", "std::nullptr_t", 0},
    {"Df", "decimal32", 0},  {"Di", "char32_t", 0},
    {"Du", "char8_t", 0},    {"Ds", "char16_t", 0},
    {"Dh", "float16", 0},
};

// Standard substitutions; "St" alone is plain "std".
constexpr AbbrevPair kSubstitutionList[] = {
    {"St", "", 0},        {"Sa", "allocator", 0}, {"Sb", "basic_string", 0}, {"Ss", "string", 0},
    {"Si", "istream", 0}, {"So", "ostream", 0},   {"Sd", "iostream", 0},
};

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLowerHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f');
}

// True when the first `n` characters of `str` are all present (none is the terminator).
bool AtLeastNumCharsRemaining(const char* str, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (str[i] == '\0') return false;
  }
  return true;
}

bool StrPrefix(const char* str, const char* prefix) {
  size_t i = 0;
  while (str[i] != '\0' && prefix[i] != '\0' && str[i] == prefix[i]) ++i;
  return prefix[i] == '\0';
}

const char* RemainingInput(State* state) {
  return &state->mangled_begin[state->parse_state.mangled_idx];
}

void InitState(State* state, const char* mangled, char* out, size_t out_size) {
  state->mangled_begin = mangled;
  state->out = out;
  // The overflow mark is the size plus one, which must stay representable.
  state->out_end_idx =
      out_size > static_cast<size_t>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(out_size);
  state->recursion_depth = 0;
  state->steps = 0;
  state->parse_state.mangled_idx = 0;
  state->parse_state.out_cur_idx = 0;
  state->parse_state.prev_name_idx = 0;
  state->parse_state.prev_name_length = 0;
  state->parse_state.nest_level = -1;
  state->parse_state.append = true;
}

// Token matchers. Each one counts against the budgets like a parse function.

bool ParseOneCharToken(State* state, const char one_char_token) {
  KVTX_DEMANGLE_GUARD(state);
  if (RemainingInput(state)[0] == one_char_token) {
    ++state->parse_state.mangled_idx;
    return true;
  }
  return false;
}

bool ParseTwoCharToken(State* state, const char* two_char_token) {
  KVTX_DEMANGLE_GUARD(state);
  const char* in = RemainingInput(state);
  if (in[0] == two_char_token[0] && in[1] == two_char_token[1]) {
    state->parse_state.mangled_idx += 2;
    return true;
  }
  return false;
}

bool ParseThreeCharToken(State* state, const char* three_char_token) {
  KVTX_DEMANGLE_GUARD(state);
  const char* in = RemainingInput(state);
  if (in[0] == three_char_token[0] && in[1] == three_char_token[1] &&
      in[2] == three_char_token[2]) {
    state->parse_state.mangled_idx += 3;
    return true;
  }
  return false;
}

// Matches a whole fixed token of any length.
bool ParseLongToken(State* state, const char* token) {
  KVTX_DEMANGLE_GUARD(state);
  if (!StrPrefix(RemainingInput(state), token)) return false;
  state->parse_state.mangled_idx += static_cast<int>(std::strlen(token));
  return true;
}

bool ParseCharClass(State* state, const char* char_class) {
  KVTX_DEMANGLE_GUARD(state);
  const char c = RemainingInput(state)[0];
  if (c == '\0') return false;
  for (const char* p = char_class; *p != '\0'; ++p) {
    if (c == *p) {
      ++state->parse_state.mangled_idx;
      return true;
    }
  }
  return false;
}

bool ParseDigit(State* state, int* digit) {
  KVTX_DEMANGLE_GUARD(state);
  const char c = RemainingInput(state)[0];
  if (!IsDigit(c)) return false;
  if (digit != nullptr) *digit = c - '0';
  ++state->parse_state.mangled_idx;
  return true;
}

// Lets an optional production read as a condition in a chain of &&.
bool Optional(bool /*status*/) {
  return true;
}

using ParseFunc = bool (*)(State*);

bool OneOrMore(ParseFunc parse_func, State* state) {
  if (parse_func(state)) {
    while (parse_func(state)) {
    }
    return true;
  }
  return false;
}

bool ZeroOrMore(ParseFunc parse_func, State* state) {
  while (parse_func(state)) {
  }
  return true;
}

// Output.

bool Overflowed(const State* state) {
  return state->parse_state.out_cur_idx > state->out_end_idx;
}

// Writes characters while they fit together with a terminator; the first one that does not
// fit marks the overflow, after which nothing more is written.
void Append(State* state, const char* const str, const size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (state->parse_state.out_cur_idx + 1 < state->out_end_idx) {
      state->out[state->parse_state.out_cur_idx++] = str[i];
    } else {
      state->parse_state.out_cur_idx = state->out_end_idx + 1;
      break;
    }
  }
  if (!Overflowed(state) && state->parse_state.out_cur_idx < state->out_end_idx) {
    state->out[state->parse_state.out_cur_idx] = '\0';
  }
}

bool EndsWith(State* state, const char chr) {
  return state->parse_state.out_cur_idx > 0 && !Overflowed(state) &&
         chr == state->out[state->parse_state.out_cur_idx - 1];
}

void MaybeAppendWithLength(State* state, const char* const str, const size_t length) {
  if (!state->parse_state.append || length == 0) return;
  // "<<" would read as a shift operator.
  if (str[0] == '<' && EndsWith(state, '<')) Append(state, " ", 1);
  // An identifier is remembered for constructor and destructor names. '$' starts the names
  // that compilers give unnamed classes.
  if (!Overflowed(state) && state->parse_state.out_cur_idx < state->out_end_idx &&
      (IsAlpha(str[0]) || str[0] == '_' || str[0] == '$') && length <= 0xFFFF) {
    state->parse_state.prev_name_idx = state->parse_state.out_cur_idx;
    state->parse_state.prev_name_length = static_cast<unsigned>(length);
  }
  Append(state, str, length);
}

// Always true, so that writes chain with parse calls.
bool MaybeAppend(State* state, const char* const str) {
  if (state->parse_state.append) MaybeAppendWithLength(state, str, std::strlen(str));
  return true;
}

// Writes a decimal number without leading zeros.
void MaybeAppendDecimal(State* state, int val) {
  constexpr size_t kMaxLength = 20;
  char buf[kMaxLength];
  char* p = &buf[kMaxLength];
  unsigned int v = val < 0 ? 0u - static_cast<unsigned int>(val) : static_cast<unsigned int>(val);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (p > buf && v != 0);
  if (val < 0 && p > buf) *--p = '-';
  MaybeAppendWithLength(state, p, static_cast<size_t>(buf + kMaxLength - p));
}

bool EnterNestedName(State* state) {
  state->parse_state.nest_level = 0;
  return true;
}

bool LeaveNestedName(State* state, int prev_value) {
  state->parse_state.nest_level = prev_value;
  return true;
}

bool DisableAppend(State* state) {
  state->parse_state.append = false;
  return true;
}

bool RestoreAppend(State* state, bool prev_value) {
  state->parse_state.append = prev_value;
  return true;
}

void MaybeIncreaseNestLevel(State* state) {
  if (state->parse_state.nest_level > -1) ++state->parse_state.nest_level;
}

void MaybeAppendSeparator(State* state) {
  if (state->parse_state.nest_level >= 1) MaybeAppend(state, "::");
}

// Takes back a "::" that no component followed.
void MaybeCancelLastSeparator(State* state) {
  if (state->parse_state.nest_level >= 1 && state->parse_state.append &&
      state->parse_state.out_cur_idx >= 2 && !Overflowed(state) &&
      state->out[state->parse_state.out_cur_idx - 2] == ':' &&
      state->out[state->parse_state.out_cur_idx - 1] == ':') {
    state->parse_state.out_cur_idx -= 2;
    state->out[state->parse_state.out_cur_idx] = '\0';
  }
}

// Writes the identifier at (mangled_idx, length), which must be entirely present.
bool IdentifierIsAnonymousNamespace(State* state, size_t length) {
  static constexpr char kAnonPrefix[] = "_GLOBAL__N_";
  return length > sizeof(kAnonPrefix) - 1 && StrPrefix(RemainingInput(state), kAnonPrefix);
}

// Forward declarations of the grammar.
bool ParseMangledName(State* state);
bool ParseEncoding(State* state);
bool ParseName(State* state);
bool ParseUnscopedName(State* state);
bool ParseNestedName(State* state);
bool ParsePrefix(State* state);
bool ParseUnqualifiedName(State* state);
bool ParseSourceName(State* state);
bool ParseLocalSourceName(State* state);
bool ParseUnnamedTypeName(State* state);
bool ParseNumber(State* state, int* number_out);
bool ParseFloatNumber(State* state);
bool ParseSeqId(State* state);
bool ParseIdentifier(State* state, size_t length);
bool ParseOperatorName(State* state, int* arity);
bool ParseConversionOperatorType(State* state);
bool ParseSpecialName(State* state);
bool ParseCallOffset(State* state);
bool ParseNVOffset(State* state);
bool ParseVOffset(State* state);
bool ParseAbiTags(State* state);
bool ParseCtorDtorName(State* state);
bool ParseDecltype(State* state);
bool ParseType(State* state);
bool ParseCVQualifiers(State* state);
bool ParseExtendedQualifier(State* state);
bool ParseBuiltinType(State* state);
bool ParseVendorExtendedType(State* state);
bool ParseFunctionType(State* state);
bool ParseBareFunctionType(State* state);
bool ParseOverloadAttribute(State* state);
bool ParseClassEnumType(State* state);
bool ParseArrayType(State* state);
bool ParsePointerToMemberType(State* state);
bool ParseTemplateParam(State* state);
bool ParseTemplateParamDecl(State* state);
bool ParseTemplateTemplateParam(State* state);
bool ParseTemplateArgs(State* state);
bool ParseTemplateArg(State* state);
bool ParseBaseUnresolvedName(State* state);
bool ParseUnresolvedName(State* state);
bool ParseUnresolvedQualifierLevel(State* state);
bool ParseUnionSelector(State* state);
bool ParseFunctionParam(State* state);
bool ParseBracedExpression(State* state);
bool ParseExpression(State* state);
bool ParseInitializer(State* state);
bool ParseExprPrimary(State* state);
bool ParseExprCastValueAndTrailingE(State* state);
bool ParseQRequiresClauseExpr(State* state);
bool ParseRequirement(State* state);
bool ParseTypeConstraint(State* state);
bool ParseLocalName(State* state);
bool ParseLocalNameSuffix(State* state);
bool ParseDiscriminator(State* state);
bool ParseSubstitution(State* state, bool accept_std);

// <mangled-name> ::= _Z <encoding>
bool ParseMangledName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseTwoCharToken(state, "_Z") && ParseEncoding(state);
}

// <encoding> ::= <name> [<bare-function-type> [Q <requires-clause-expr>]]
//            ::= <special-name>
bool ParseEncoding(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseName(state)) {
    if (!ParseBareFunctionType(state)) return true;  // a data name
    ParseQRequiresClauseExpr(state);
    return true;
  }
  return ParseSpecialName(state);
}

// <name> ::= <nested-name> | <local-name>
//        ::= <substitution> <template-args>
//        ::= <unscoped-name> [<template-args>]
bool ParseName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseNestedName(state) || ParseLocalName(state)) return true;

  ParseState copy = state->parse_state;
  if (ParseSubstitution(state, /*accept_std=*/false) && ParseTemplateArgs(state)) return true;
  state->parse_state = copy;

  return ParseUnscopedName(state) && Optional(ParseTemplateArgs(state));
}

// <unscoped-name> ::= <unqualified-name> | St <unqualified-name>
bool ParseUnscopedName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseUnqualifiedName(state)) return true;

  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "St") && MaybeAppend(state, "std::") &&
      ParseUnqualifiedName(state)) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <ref-qualifier> ::= R | O
bool ParseRefQualifier(State* state) {
  return ParseCharClass(state, "OR");
}

// <nested-name> ::= N [<CV-qualifiers>] [<ref-qualifier>] <prefix> E
// Member function qualifiers print nothing.
bool ParseNestedName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'N') && EnterNestedName(state) &&
      Optional(ParseCVQualifiers(state)) && Optional(ParseRefQualifier(state)) &&
      ParsePrefix(state) && LeaveNestedName(state, copy.nest_level) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <prefix> ::= a sequence of components, each optionally followed by <template-args>:
//   <template-param> | <decltype> | <substitution> | <vendor-extended-type> |
//   <unscoped-name> | M <unnamed-type-name> (a closure in a data member initializer)
bool ParsePrefix(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  bool has_something = false;
  while (true) {
    MaybeAppendSeparator(state);
    if (ParseTemplateParam(state) || ParseDecltype(state) ||
        ParseSubstitution(state, /*accept_std=*/true) || ParseVendorExtendedType(state) ||
        ParseUnscopedName(state)) {
      has_something = true;
      MaybeIncreaseNestLevel(state);
      continue;
    }
    ParseState copy = state->parse_state;
    if (ParseOneCharToken(state, 'M') && ParseUnnamedTypeName(state)) {
      has_something = true;
      MaybeIncreaseNestLevel(state);
      continue;
    }
    state->parse_state = copy;
    MaybeCancelLastSeparator(state);
    if (has_something && ParseTemplateArgs(state)) continue;
    break;
  }
  return has_something;
}

// <unqualified-name> ::= <operator-name> [<abi-tags>]
//                    ::= <ctor-dtor-name> [<abi-tags>]
//                    ::= <source-name> [<abi-tags>]
//                    ::= <local-source-name> [<abi-tags>]
//                    ::= <unnamed-type-name> [<abi-tags>]
//                    ::= DC <source-name>+ E   (structured binding)
//                    ::= F <source-name> | F <operator-name>   (friend)
bool ParseUnqualifiedName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseOperatorName(state, nullptr) || ParseCtorDtorName(state) || ParseSourceName(state) ||
      ParseLocalSourceName(state) || ParseUnnamedTypeName(state)) {
    return ParseAbiTags(state);
  }

  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "DC") && OneOrMore(ParseSourceName, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'F') && MaybeAppend(state, "friend ") &&
      (ParseSourceName(state) || ParseOperatorName(state, nullptr))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <abi-tag> ::= B <source-name>, written as "[abi:name]". A tag does not replace the name that
// constructors and destructors repeat.
bool ParseAbiTag(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'B') && MaybeAppend(state, "[abi:") && ParseSourceName(state) &&
      MaybeAppend(state, "]")) {
    state->parse_state.prev_name_idx = copy.prev_name_idx;
    state->parse_state.prev_name_length = copy.prev_name_length;
    return true;
  }
  state->parse_state = copy;
  return false;
}

bool ParseAbiTags(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ZeroOrMore(ParseAbiTag, state);
}

// <source-name> ::= <positive length number> <identifier>
bool ParseSourceName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  int length = -1;
  if (ParseNumber(state, &length) && length > 0 &&
      ParseIdentifier(state, static_cast<size_t>(length))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <local-source-name> ::= L <source-name> [<discriminator>]
bool ParseLocalSourceName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'L') && ParseSourceName(state) &&
      Optional(ParseDiscriminator(state))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// Parses an optional non-negative number that becomes an ordinal: number + 2, or 1 without a
// number. False when the number is negative or the ordinal would not fit.
bool ParseOrdinal(State* state, int* ordinal) {
  int which = -1;
  if (!ParseNumber(state, &which)) {
    *ordinal = 1;
    return true;
  }
  if (which < 0 || which > INT_MAX - 2) return false;
  *ordinal = which + 2;
  return true;
}

// <unnamed-type-name> ::= Ut [<number>] _
//                     ::= Ul <template-param-decl>* <type>+ E [<number>] _   (a closure)
bool ParseUnnamedTypeName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  int ordinal = 0;
  if (ParseTwoCharToken(state, "Ut") && ParseOrdinal(state, &ordinal) &&
      ParseOneCharToken(state, '_')) {
    MaybeAppend(state, "{unnamed type#");
    MaybeAppendDecimal(state, ordinal);
    MaybeAppend(state, "}");
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Ul") && DisableAppend(state) &&
      ZeroOrMore(ParseTemplateParamDecl, state) && OneOrMore(ParseType, state) &&
      RestoreAppend(state, copy.append) && ParseOneCharToken(state, 'E') &&
      ParseOrdinal(state, &ordinal) && ParseOneCharToken(state, '_')) {
    MaybeAppend(state, "{lambda()#");
    MaybeAppendDecimal(state, ordinal);
    MaybeAppend(state, "}");
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <number> ::= [n] <non-negative decimal integer>
// A value beyond 32 bits saturates instead of wrapping: as a length it then fails against the
// end of the input, as an ordinal it is out of range.
bool ParseNumber(State* state, int* number_out) {
  KVTX_DEMANGLE_GUARD(state);
  const int start = state->parse_state.mangled_idx;
  const bool negative = ParseOneCharToken(state, 'n');
  const char* const digits = RemainingInput(state);
  const char* p = digits;
  const int64_t limit = static_cast<int64_t>(INT_MAX) + (negative ? 1 : 0);
  int64_t number = 0;
  for (; IsDigit(*p); ++p) {
    number = number * 10 + (*p - '0');
    if (number > limit) number = limit;
  }
  if (p == digits) {
    state->parse_state.mangled_idx = start;
    return false;
  }
  state->parse_state.mangled_idx += static_cast<int>(p - digits);
  if (number_out != nullptr) *number_out = static_cast<int>(negative ? -number : number);
  return true;
}

// Lower-case hexadecimal digits of a floating-point literal.
bool ParseFloatNumber(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  const char* p = RemainingInput(state);
  for (; IsLowerHexDigit(*p); ++p) {
  }
  if (p == RemainingInput(state)) return false;
  state->parse_state.mangled_idx += static_cast<int>(p - RemainingInput(state));
  return true;
}

// <seq-id>: base-36 digits 0-9 and A-Z; the value does not matter here.
bool ParseSeqId(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  const char* p = RemainingInput(state);
  for (; IsDigit(*p) || (*p >= 'A' && *p <= 'Z'); ++p) {
  }
  if (p == RemainingInput(state)) return false;
  state->parse_state.mangled_idx += static_cast<int>(p - RemainingInput(state));
  return true;
}

// <identifier> ::= <unqualified source code identifier> of `length` characters.
bool ParseIdentifier(State* state, size_t length) {
  KVTX_DEMANGLE_GUARD(state);
  if (!AtLeastNumCharsRemaining(RemainingInput(state), length)) return false;
  if (IdentifierIsAnonymousNamespace(state, length)) {
    MaybeAppend(state, "(anonymous namespace)");
  } else {
    MaybeAppendWithLength(state, RemainingInput(state), length);
  }
  state->parse_state.mangled_idx += static_cast<int>(length);
  return true;
}

// <operator-name> ::= cv <type>        (a conversion operator)
//                 ::= li <source-name> (a literal operator)
//                 ::= v <digit> <source-name>   (a vendor operator)
//                 ::= two letters from the operator table
bool ParseOperatorName(State* state, int* arity) {
  KVTX_DEMANGLE_GUARD(state);
  if (!AtLeastNumCharsRemaining(RemainingInput(state), 2)) return false;

  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "cv") && MaybeAppend(state, "operator ") && EnterNestedName(state) &&
      ParseConversionOperatorType(state) && LeaveNestedName(state, copy.nest_level)) {
    if (arity != nullptr) *arity = 1;
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "li") && MaybeAppend(state, "operator\"\" ") &&
      ParseSourceName(state)) {
    if (arity != nullptr) *arity = 0;
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'v') && ParseDigit(state, arity) && ParseSourceName(state)) {
    return true;
  }
  state->parse_state = copy;

  const char* in = RemainingInput(state);
  if (!IsLower(in[0]) || !IsAlpha(in[1])) return false;
  for (const AbbrevPair& p : kOperatorList) {
    if (in[0] == p.abbrev[0] && in[1] == p.abbrev[1]) {
      if (arity != nullptr) *arity = p.arity;
      MaybeAppend(state, "operator");
      if (IsLower(*p.real_name)) MaybeAppend(state, " ");  // "operator new", not "operatornew"
      MaybeAppend(state, p.real_name);
      state->parse_state.mangled_idx += 2;
      return true;
    }
  }
  return false;
}

// The target type of a conversion operator. Its pointer, reference and qualifier prefixes are
// written after the type, innermost last, as in "operator char const*".
bool ParseConversionOperatorType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  const char* const prefixes_begin = RemainingInput(state);
  const char* prefixes_end = prefixes_begin;
  while (*prefixes_end != '\0' && std::strchr("PROCGrVK", *prefixes_end) != nullptr) {
    ++prefixes_end;
  }
  state->parse_state.mangled_idx += static_cast<int>(prefixes_end - prefixes_begin);
  if (!ParseType(state)) {
    state->parse_state = copy;
    return false;
  }
  for (const char* p = prefixes_end; p != prefixes_begin;) {
    switch (*--p) {
    case 'P':
      MaybeAppend(state, "*");
      break;
    case 'R':
      MaybeAppend(state, "&");
      break;
    case 'O':
      MaybeAppend(state, "&&");
      break;
    case 'C':
      MaybeAppend(state, " _Complex");
      break;
    case 'G':
      MaybeAppend(state, " _Imaginary");
      break;
    case 'r':
      MaybeAppend(state, " restrict");
      break;
    case 'V':
      MaybeAppend(state, " volatile");
      break;
    case 'K':
      MaybeAppend(state, " const");
      break;
    }
  }
  return true;
}

// <special-name> ::= TW <name> | TH <name> | TV <type> | TT <type> | TI <type> | TS <type>
//                ::= Tc <call-offset> <call-offset> <encoding> | GV <name>
//                ::= T <call-offset> <encoding> | TC <type> <number> _ <type>
//                ::= TF <type> | TJ <type> | GR <name> [[<seq-id>] _] | GA <encoding>
//                ::= GTt <encoding> | TA <template-arg>
bool ParseSpecialName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseTwoCharToken(state, "TW") && MaybeAppend(state, "thread-local wrapper routine for ") &&
      ParseName(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "TH") &&
      MaybeAppend(state, "thread-local initialization routine for ") && ParseName(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'T') && ParseCharClass(state, "VTIS") && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Tc") && ParseCallOffset(state) && ParseCallOffset(state) &&
      ParseEncoding(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "GV") && ParseName(state)) return true;
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'T') && ParseCallOffset(state) && ParseEncoding(state)) {
    return true;
  }
  state->parse_state = copy;

  // A construction vtable: only the first type is written.
  if (ParseTwoCharToken(state, "TC") && ParseType(state) && ParseNumber(state, nullptr) &&
      ParseOneCharToken(state, '_') && DisableAppend(state) && ParseType(state)) {
    RestoreAppend(state, copy.append);
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'T') && ParseCharClass(state, "FJ") && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "GR") && MaybeAppend(state, "reference temporary for ") &&
      ParseName(state)) {
    ParseState name_end = state->parse_state;
    if (ParseOneCharToken(state, '_')) return true;
    state->parse_state = name_end;
    if (ParseSeqId(state) && ParseOneCharToken(state, '_')) return true;
    state->parse_state = name_end;
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "GA") && ParseEncoding(state)) return true;
  state->parse_state = copy;

  if (ParseThreeCharToken(state, "GTt") && MaybeAppend(state, "transaction clone for ") &&
      ParseEncoding(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "TA") && DisableAppend(state) && ParseTemplateArg(state)) {
    RestoreAppend(state, copy.append);
    MaybeAppend(state, "template parameter object");
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <call-offset> ::= h <nv-offset> _ | v <v-offset> _
bool ParseCallOffset(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'h') && ParseNVOffset(state) && ParseOneCharToken(state, '_')) {
    return true;
  }
  state->parse_state = copy;
  if (ParseOneCharToken(state, 'v') && ParseVOffset(state) && ParseOneCharToken(state, '_')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <nv-offset> ::= <number>
bool ParseNVOffset(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseNumber(state, nullptr);
}

// <v-offset> ::= <number> _ <number>
bool ParseVOffset(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseNumber(state, nullptr) && ParseOneCharToken(state, '_') && ParseNumber(state, nullptr)) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <ctor-dtor-name> ::= C1 | C2 | C3 | C4 | CI1 <type> | CI2 <type>   (written as the class name)
//                  ::= D0 | D1 | D2 | D4                           (written as "~" and the name)
bool ParseCtorDtorName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  const auto append_prev_name = [state] {
    const ParseState& ps = state->parse_state;
    // The name was written completely before the current position unless output overflowed,
    // in which case nothing more is written anyway.
    if (ps.prev_name_idx + static_cast<int>(ps.prev_name_length) <= ps.out_cur_idx) {
      MaybeAppendWithLength(state, state->out + ps.prev_name_idx, ps.prev_name_length);
    }
  };

  if (ParseOneCharToken(state, 'C')) {
    if (ParseCharClass(state, "1234")) {
      append_prev_name();
      return true;
    }
    if (ParseOneCharToken(state, 'I') && ParseCharClass(state, "12")) {
      append_prev_name();
      ParseState after_name = state->parse_state;
      if (DisableAppend(state) && ParseClassEnumType(state)) {
        RestoreAppend(state, after_name.append);
        return true;
      }
    }
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'D') && ParseCharClass(state, "0124")) {
    MaybeAppend(state, "~");
    append_prev_name();
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <decltype> ::= Dt <expression> E | DT <expression> E. The expression is not written.
bool ParseDecltype(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'D') && ParseCharClass(state, "tT") && DisableAppend(state) &&
      ParseExpression(state) && ParseOneCharToken(state, 'E')) {
    RestoreAppend(state, copy.append);
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <type> ::= <CV-qualifiers> <type> | P <type> | R <type> | O <type> | C <type> | G <type>
//        ::= Dp <type> | DB/DU <number or expression> _ | DF16b | DF <number> (_ | x)
//        ::= <builtin-type> | <vendor-extended-type> | <function-type> | <class-enum-type>
//        ::= <array-type> | <pointer-to-member-type> | <decltype>
//        ::= <template-template-param> <template-args> | <substitution> | <template-param>
//        ::= Dv <number> _ <type> | Dv <expression> _ <type> | Dk <type-constraint>
//        ::= _SUBSTPACK_
bool ParseType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseCVQualifiers(state) && ParseType(state)) return true;
  state->parse_state = copy;

  if (ParseCharClass(state, "OPRCG") && ParseType(state)) return true;
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Dp") && ParseType(state)) return true;
  state->parse_state = copy;

  // Bit-precise integers.
  if (ParseOneCharToken(state, 'D') && ParseCharClass(state, "BU")) {
    if (RemainingInput(state)[-1] == 'U') MaybeAppend(state, "unsigned ");
    MaybeAppend(state, "_BitInt(");
    int bits = 0;
    ParseState before_size = state->parse_state;
    if (ParseNumber(state, &bits)) {
      MaybeAppendDecimal(state, bits);
    } else {
      state->parse_state = before_size;
      if (DisableAppend(state) && ParseExpression(state)) {
        RestoreAppend(state, before_size.append);
        MaybeAppend(state, "?");
      } else {
        state->parse_state = copy;
        return false;
      }
    }
    if (ParseOneCharToken(state, '_')) {
      MaybeAppend(state, ")");
      return true;
    }
  }
  state->parse_state = copy;

  // Extended floating-point types.
  if (ParseLongToken(state, "DF16b")) {
    MaybeAppend(state, "std::bfloat16_t");
    return true;
  }
  int float_bits = 0;
  if (ParseTwoCharToken(state, "DF") && ParseNumber(state, &float_bits) && float_bits >= 0) {
    const bool extended = RemainingInput(state)[0] == 'x';
    if (ParseCharClass(state, "_x")) {
      MaybeAppend(state, "_Float");
      MaybeAppendDecimal(state, float_bits);
      if (extended) MaybeAppend(state, "x");
      return true;
    }
  }
  state->parse_state = copy;

  if (ParseBuiltinType(state) || ParseVendorExtendedType(state) || ParseFunctionType(state) ||
      ParseClassEnumType(state) || ParseArrayType(state) || ParsePointerToMemberType(state) ||
      ParseDecltype(state)) {
    return true;
  }

  // A template template parameter with its arguments comes before a bare substitution, which
  // would otherwise leave the arguments unparsed.
  if (ParseTemplateTemplateParam(state) && ParseTemplateArgs(state)) return true;
  state->parse_state = copy;

  if (ParseSubstitution(state, /*accept_std=*/false) || ParseTemplateParam(state)) return true;

  if (ParseTwoCharToken(state, "Dv") && ParseNumber(state, nullptr) &&
      ParseOneCharToken(state, '_') && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Dv") && DisableAppend(state) && ParseExpression(state) &&
      RestoreAppend(state, copy.append) && ParseOneCharToken(state, '_') && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Dk") && ParseTypeConstraint(state)) return true;
  state->parse_state = copy;

  return ParseLongToken(state, "_SUBSTPACK_");
}

// <CV-qualifiers> ::= [<extended-qualifier>*] [r] [V] [K]; true when any was present.
bool ParseCVQualifiers(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  int num_cv_qualifiers = 0;
  while (ParseExtendedQualifier(state)) ++num_cv_qualifiers;
  num_cv_qualifiers += ParseOneCharToken(state, 'r');
  num_cv_qualifiers += ParseOneCharToken(state, 'V');
  num_cv_qualifiers += ParseOneCharToken(state, 'K');
  return num_cv_qualifiers > 0;
}

// <extended-qualifier> ::= U <source-name> [<template-args>], never written.
bool ParseExtendedQualifier(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'U') && DisableAppend(state) && ParseSourceName(state) &&
      Optional(ParseTemplateArgs(state))) {
    RestoreAppend(state, copy.append);
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <builtin-type>: one of the table's codes.
bool ParseBuiltinType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  const char* in = RemainingInput(state);
  for (const AbbrevPair& p : kBuiltinTypeList) {
    if (p.abbrev[1] == '\0') {
      if (in[0] == p.abbrev[0]) {
        MaybeAppend(state, p.real_name);
        ++state->parse_state.mangled_idx;
        return true;
      }
    } else if (in[0] == p.abbrev[0] && in[1] == p.abbrev[1]) {
      MaybeAppend(state, p.real_name);
      state->parse_state.mangled_idx += 2;
      return true;
    }
  }
  return false;
}

// <vendor-extended-type> ::= u <source-name> [<template-args>]
bool ParseVendorExtendedType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'u') && ParseSourceName(state) &&
      Optional(ParseTemplateArgs(state))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <exception-clause> ::= Do | DO <expression> E | Dw <type>+ E
bool ParseExceptionSpec(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseTwoCharToken(state, "Do")) return true;

  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "DO") && ParseExpression(state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Dw") && OneOrMore(ParseType, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <function-type> ::= [<exception-clause>] [Dx] F [Y] <bare-function-type> [<ref-qualifier>] E
bool ParseFunctionType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (Optional(ParseExceptionSpec(state)) && Optional(ParseTwoCharToken(state, "Dx")) &&
      ParseOneCharToken(state, 'F') && Optional(ParseOneCharToken(state, 'Y')) &&
      ParseBareFunctionType(state) && Optional(ParseCharClass(state, "RO")) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <bare-function-type> ::= <overload-attribute>* <type>+, written as "()".
bool ParseBareFunctionType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  DisableAppend(state);
  if (ZeroOrMore(ParseOverloadAttribute, state) && OneOrMore(ParseType, state)) {
    RestoreAppend(state, copy.append);
    MaybeAppend(state, "()");
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <overload-attribute> ::= Ua <name> [<template-args>]   (enable_if conditions and the like)
bool ParseOverloadAttribute(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "Ua") && ParseSourceName(state) &&
      Optional(ParseTemplateArgs(state))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <class-enum-type> ::= [Ts | Tu | Te] <name>
bool ParseClassEnumType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'T') && ParseCharClass(state, "sue") && ParseName(state)) {
    return true;
  }
  state->parse_state = copy;
  return ParseName(state);
}

// <array-type> ::= A <number> _ <type> | A [<expression>] _ <type>
bool ParseArrayType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'A') && ParseNumber(state, nullptr) &&
      ParseOneCharToken(state, '_') && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'A') && DisableAppend(state) && Optional(ParseExpression(state)) &&
      RestoreAppend(state, copy.append) && ParseOneCharToken(state, '_') && ParseType(state)) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <pointer-to-member-type> ::= M <class type> <member type>
bool ParsePointerToMemberType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'M') && ParseType(state) && ParseType(state)) return true;
  state->parse_state = copy;
  return false;
}

// <template-param> ::= T_ | T <number> _ | TL <number> __ | TL <number> _ <number> _
// Written as "?".
bool ParseTemplateParam(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseTwoCharToken(state, "T_")) {
    MaybeAppend(state, "?");
    return true;
  }

  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'T') && ParseNumber(state, nullptr) &&
      ParseOneCharToken(state, '_')) {
    MaybeAppend(state, "?");
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "TL") && ParseNumber(state, nullptr)) {
    if (ParseTwoCharToken(state, "__")) {
      MaybeAppend(state, "?");
      return true;
    }
    if (ParseOneCharToken(state, '_') && ParseNumber(state, nullptr) &&
        ParseOneCharToken(state, '_')) {
      MaybeAppend(state, "?");
      return true;
    }
  }
  state->parse_state = copy;
  return false;
}

// <template-param-decl> ::= Ty | Tk <name> [<template-args>] | Tn <type>
//                       ::= Tt <template-param-decl>* E | Tp <template-param-decl>
bool ParseTemplateParamDecl(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseTwoCharToken(state, "Ty")) return true;
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Tk") && ParseName(state) && Optional(ParseTemplateArgs(state))) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Tn") && ParseType(state)) return true;
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Tt") && ZeroOrMore(ParseTemplateParamDecl, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "Tp") && ParseTemplateParamDecl(state)) return true;
  state->parse_state = copy;
  return false;
}

// <template-template-param> ::= <template-param> | <substitution>
bool ParseTemplateTemplateParam(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseTemplateParam(state) || ParseSubstitution(state, /*accept_std=*/false);
}

// <template-args> ::= I <template-arg>+ [Q <requires-clause-expr>] E, written as "<>".
bool ParseTemplateArgs(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  DisableAppend(state);
  if (ParseOneCharToken(state, 'I') && OneOrMore(ParseTemplateArg, state) &&
      Optional(ParseQRequiresClauseExpr(state)) && ParseOneCharToken(state, 'E')) {
    RestoreAppend(state, copy.append);
    MaybeAppend(state, "<>");
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <template-arg> ::= J <template-arg>* E           (an argument pack)
//                ::= <local-source-name> [<template-args>] [<value> E]
//                ::= <type> | <expr-primary> | X <expression> E
//                ::= <template-param-decl> <template-arg>
bool ParseTemplateArg(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'J') && ZeroOrMore(ParseTemplateArg, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // A literal whose type is a plain local name, such as an enumerator of a local enum.
  if (ParseLocalSourceName(state) && Optional(ParseTemplateArgs(state))) {
    ParseState after_name = state->parse_state;
    if (ParseExprCastValueAndTrailingE(state)) return true;
    state->parse_state = after_name;
    return true;
  }
  state->parse_state = copy;

  if (ParseType(state) || ParseExprPrimary(state)) return true;

  if (ParseOneCharToken(state, 'X') && ParseExpression(state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTemplateParamDecl(state) && ParseTemplateArg(state)) return true;
  state->parse_state = copy;
  return false;
}

// <unresolved-type> ::= <template-param> [<template-args>] | <decltype> | <substitution>
bool ParseUnresolvedType(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return (ParseTemplateParam(state) && Optional(ParseTemplateArgs(state))) ||
         ParseDecltype(state) || ParseSubstitution(state, /*accept_std=*/false);
}

// <simple-id> ::= <source-name> [<template-args>]
bool ParseSimpleId(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseSourceName(state) && Optional(ParseTemplateArgs(state));
}

// <base-unresolved-name> ::= <simple-id> | on <operator-name> [<template-args>]
//                        ::= dn <unresolved-type> | dn <simple-id>
bool ParseBaseUnresolvedName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseSimpleId(state)) return true;

  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "on") && ParseOperatorName(state, nullptr) &&
      Optional(ParseTemplateArgs(state))) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "dn") && (ParseUnresolvedType(state) || ParseSimpleId(state))) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <unresolved-name> ::= [gs] <base-unresolved-name>
//                   ::= sr <unresolved-type> <base-unresolved-name>
//                   ::= srN <unresolved-type> <unresolved-qualifier-level>+ E
//                         <base-unresolved-name>
//                   ::= [gs] sr <unresolved-qualifier-level>+ E <base-unresolved-name>
bool ParseUnresolvedName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (Optional(ParseTwoCharToken(state, "gs")) && ParseBaseUnresolvedName(state)) return true;
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "sr") && ParseUnresolvedType(state) &&
      ParseBaseUnresolvedName(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "sr") && ParseOneCharToken(state, 'N') &&
      ParseUnresolvedType(state) && OneOrMore(ParseUnresolvedQualifierLevel, state) &&
      ParseOneCharToken(state, 'E') && ParseBaseUnresolvedName(state)) {
    return true;
  }
  state->parse_state = copy;

  if (Optional(ParseTwoCharToken(state, "gs")) && ParseTwoCharToken(state, "sr") &&
      OneOrMore(ParseUnresolvedQualifierLevel, state) && ParseOneCharToken(state, 'E') &&
      ParseBaseUnresolvedName(state)) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <unresolved-qualifier-level> ::= <simple-id>
bool ParseUnresolvedQualifierLevel(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseSimpleId(state);
}

// <union-selector> ::= _ [<number>]
bool ParseUnionSelector(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseOneCharToken(state, '_') && Optional(ParseNumber(state, nullptr));
}

// <function-param> ::= fp <CV-qualifiers> [<number>] _
//                  ::= fL <number> p <CV-qualifiers> [<number>] _
//                  ::= fpT   (this)
bool ParseFunctionParam(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseTwoCharToken(state, "fp") && Optional(ParseCVQualifiers(state)) &&
      Optional(ParseNumber(state, nullptr)) && ParseOneCharToken(state, '_')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "fL") && Optional(ParseNumber(state, nullptr)) &&
      ParseOneCharToken(state, 'p') && Optional(ParseCVQualifiers(state)) &&
      Optional(ParseNumber(state, nullptr)) && ParseOneCharToken(state, '_')) {
    return true;
  }
  state->parse_state = copy;

  return ParseThreeCharToken(state, "fpT");
}

// <braced-expression> ::= <expression> | di <field source-name> <braced-expression>
//                     ::= dx <index expression> <braced-expression>
//                     ::= dX <range begin> <range end> <braced-expression>
bool ParseBracedExpression(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseTwoCharToken(state, "di") && ParseSourceName(state) && ParseBracedExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "dx") && ParseExpression(state) && ParseBracedExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "dX") && ParseExpression(state) && ParseExpression(state) &&
      ParseBracedExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  return ParseExpression(state);
}

// <initializer> ::= pi <expression>* E | il <braced-expression>* E
bool ParseInitializer(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseTwoCharToken(state, "pi") && ZeroOrMore(ParseExpression, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "il") && ZeroOrMore(ParseBracedExpression, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// The many forms of <expression>; see the comments inside. Expressions are parsed for their
// extent only: wherever they occur, output is switched off.
bool ParseExpression(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseTemplateParam(state) || ParseExprPrimary(state)) return true;

  ParseState copy = state->parse_state;

  // cl <expression>+ E   (a call)
  if (ParseTwoCharToken(state, "cl") && OneOrMore(ParseExpression, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // pp_ <expression> | mm_ <expression>   (prefix increment and decrement)
  if ((ParseThreeCharToken(state, "pp_") || ParseThreeCharToken(state, "mm_")) &&
      ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // cp <simple-id> <expression>* E   (an unqualified call in parentheses)
  if (ParseTwoCharToken(state, "cp") && ParseSimpleId(state) &&
      ZeroOrMore(ParseExpression, state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // so <type> <expression> [<offset number>] <union-selector>* [p] E   (a subobject)
  if (ParseTwoCharToken(state, "so") && ParseType(state) && ParseExpression(state) &&
      Optional(ParseNumber(state, nullptr)) && ZeroOrMore(ParseUnionSelector, state) &&
      Optional(ParseOneCharToken(state, 'p')) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseFunctionParam(state)) return true;

  // tl <type> <braced-expression>* E   (braced initialisation of a type)
  if (ParseTwoCharToken(state, "tl") && ParseType(state) &&
      ZeroOrMore(ParseBracedExpression, state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // il <braced-expression>* E   (an initialiser list)
  if (ParseTwoCharToken(state, "il") && ZeroOrMore(ParseBracedExpression, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // [gs] nw|na <expression>* _ <type> (E | <initializer>)   (new expressions)
  if (Optional(ParseTwoCharToken(state, "gs")) &&
      (ParseTwoCharToken(state, "nw") || ParseTwoCharToken(state, "na")) &&
      ZeroOrMore(ParseExpression, state) && ParseOneCharToken(state, '_') && ParseType(state) &&
      (ParseOneCharToken(state, 'E') || ParseInitializer(state))) {
    return true;
  }
  state->parse_state = copy;

  // [gs] dl|da <expression>   (delete expressions)
  if (Optional(ParseTwoCharToken(state, "gs")) &&
      (ParseTwoCharToken(state, "dl") || ParseTwoCharToken(state, "da")) &&
      ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // dc|sc|cc|rc <type> <expression>   (named casts)
  if (ParseCharClass(state, "dscr") && ParseOneCharToken(state, 'c') && ParseType(state) &&
      ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // cv <type> <expression> | cv <type> _ <expression>* E   (conversions)
  if (ParseTwoCharToken(state, "cv") && ParseType(state)) {
    ParseState after_type = state->parse_state;
    if (ParseOneCharToken(state, '_') && ZeroOrMore(ParseExpression, state) &&
        ParseOneCharToken(state, 'E')) {
      return true;
    }
    state->parse_state = after_type;
    if (ParseExpression(state)) return true;
  }
  state->parse_state = copy;

  // ti <type> | te <expression> | st <type> | at <type> | az <expression> | nx <expression>
  if ((ParseTwoCharToken(state, "ti") || ParseTwoCharToken(state, "st") ||
       ParseTwoCharToken(state, "at")) &&
      ParseType(state)) {
    return true;
  }
  state->parse_state = copy;
  if ((ParseTwoCharToken(state, "te") || ParseTwoCharToken(state, "az") ||
       ParseTwoCharToken(state, "nx")) &&
      ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // sZ <template-param> | sZ <function-param>   (sizeof... of a pack)
  if (ParseTwoCharToken(state, "sZ") && (ParseFunctionParam(state) || ParseTemplateParam(state))) {
    return true;
  }
  state->parse_state = copy;

  // sP <template-arg>* E   (sizeof... of a captured pack)
  if (ParseTwoCharToken(state, "sP") && ZeroOrMore(ParseTemplateArg, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // fl|fr <operator> <expression>, fL|fR <operator> <expression> <expression>   (folds)
  if ((ParseTwoCharToken(state, "fl") || ParseTwoCharToken(state, "fr")) &&
      ParseOperatorName(state, nullptr) && ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;
  if ((ParseTwoCharToken(state, "fL") || ParseTwoCharToken(state, "fR")) &&
      ParseOperatorName(state, nullptr) && ParseExpression(state) && ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // tw <expression> | tr   (throw, rethrow)
  if (ParseTwoCharToken(state, "tw") && ParseExpression(state)) return true;
  state->parse_state = copy;
  if (ParseTwoCharToken(state, "tr")) return true;

  // dt|pt <expression> <unresolved-name>   (member access)
  if ((ParseTwoCharToken(state, "dt") || ParseTwoCharToken(state, "pt")) &&
      ParseExpression(state) && ParseUnresolvedName(state)) {
    return true;
  }
  state->parse_state = copy;

  // ds <expression> <expression>   (.*)
  if (ParseTwoCharToken(state, "ds") && ParseExpression(state) && ParseExpression(state)) {
    return true;
  }
  state->parse_state = copy;

  // sp <expression>   (a pack expansion)
  if (ParseTwoCharToken(state, "sp") && ParseExpression(state)) return true;
  state->parse_state = copy;

  // u <source-name> <template-arg>* E   (a vendor expression)
  if (ParseOneCharToken(state, 'u') && ParseSourceName(state) &&
      ZeroOrMore(ParseTemplateArg, state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // rq <requirement>+ E | rQ <bare-function-type> _ <requirement>+ E   (requires expressions)
  if (ParseTwoCharToken(state, "rq") && OneOrMore(ParseRequirement, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  if (ParseTwoCharToken(state, "rQ") && ParseBareFunctionType(state) &&
      ParseOneCharToken(state, '_') && OneOrMore(ParseRequirement, state) &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  // <operator-name> with as many operands as its arity.
  int arity = -1;
  if (ParseOperatorName(state, &arity) && arity > 0 && (arity < 3 || ParseExpression(state)) &&
      (arity < 2 || ParseExpression(state)) && (arity < 1 || ParseExpression(state))) {
    return true;
  }
  state->parse_state = copy;

  return ParseUnresolvedName(state);
}

// <expr-primary> ::= L <type> <value> E      (integer or float literal; complex: two values
//                                             joined by _)
//                ::= L DnE                   (nullptr)
//                ::= LZ <encoding> E | L _Z <encoding> E   (external names)
//                ::= L <array type> E        (a string literal)
bool ParseExprPrimary(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseOneCharToken(state, 'L') && ParseType(state) && ParseExprCastValueAndTrailingE(state)) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'L') && ParseTwoCharToken(state, "Dn") &&
      ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "LZ") && ParseEncoding(state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'L') && ParseMangledName(state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'L') && ParseArrayType(state) && ParseOneCharToken(state, 'E')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <value> E, where <value> is [n] digits or lower-case hexadecimal, or two such joined by "_".
bool ParseExprCastValueAndTrailingE(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  const auto parse_value = [state] {
    Optional(ParseOneCharToken(state, 'n'));
    return ParseFloatNumber(state);
  };
  if (parse_value()) {
    ParseState after_value = state->parse_state;
    if (ParseOneCharToken(state, '_') && parse_value() && ParseOneCharToken(state, 'E')) {
      return true;
    }
    state->parse_state = after_value;
    if (ParseOneCharToken(state, 'E')) return true;
  }
  state->parse_state = copy;
  return false;
}

// Q <constraint expression>, never written.
bool ParseQRequiresClauseExpr(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'Q') && DisableAppend(state) && ParseExpression(state)) {
    RestoreAppend(state, copy.append);
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <requirement> ::= X <expression> [N] [R <type-constraint>]
//               ::= T <type> | Q <constraint-expression>
bool ParseRequirement(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseOneCharToken(state, 'X') && ParseExpression(state) &&
      Optional(ParseOneCharToken(state, 'N'))) {
    ParseState before_constraint = state->parse_state;
    if (ParseOneCharToken(state, 'R') && ParseTypeConstraint(state)) return true;
    state->parse_state = before_constraint;
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'T') && ParseType(state)) return true;
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'Q') && ParseExpression(state)) return true;
  state->parse_state = copy;
  return false;
}

// <type-constraint> ::= <name>
bool ParseTypeConstraint(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  return ParseName(state);
}

// <local-name> ::= Z <encoding> E <local-name-suffix>
bool ParseLocalName(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'Z') && ParseEncoding(state) && ParseOneCharToken(state, 'E') &&
      ParseLocalNameSuffix(state)) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <local-name-suffix> ::= d [<number>] _ <name>       ("::{default arg#N}::" and the name)
//                     ::= <name> [<discriminator>]    ("::" and the name)
//                     ::= s [<discriminator>]          (a string literal; nothing written)
bool ParseLocalNameSuffix(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;

  if (ParseOneCharToken(state, 'd')) {
    int number = -1;
    const bool has_number = ParseNumber(state, &number);
    if (ParseOneCharToken(state, '_')) {
      const int ordinal = (!has_number || number < 0 || number > INT_MAX - 2) ? 1 : number + 2;
      MaybeAppend(state, "::{default arg#");
      MaybeAppendDecimal(state, ordinal);
      MaybeAppend(state, "}::");
      if (ParseName(state)) return true;
    }
  }
  state->parse_state = copy;

  if (MaybeAppend(state, "::") && ParseName(state) && Optional(ParseDiscriminator(state))) {
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 's') && Optional(ParseDiscriminator(state))) return true;
  state->parse_state = copy;
  return false;
}

// <discriminator> ::= _ <digit> | __ <number> _
bool ParseDiscriminator(State* state) {
  KVTX_DEMANGLE_GUARD(state);
  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, '_') && ParseDigit(state, nullptr)) return true;
  state->parse_state = copy;

  if (ParseTwoCharToken(state, "__") && ParseNumber(state, nullptr) &&
      ParseOneCharToken(state, '_')) {
    return true;
  }
  state->parse_state = copy;
  return false;
}

// <substitution> ::= S_ | S <seq-id> _   (back references, written as "?")
//                ::= St | Sa | Sb | Ss | Si | So | Sd
// "St" is accepted only where a prefix may begin with plain "std".
bool ParseSubstitution(State* state, bool accept_std) {
  KVTX_DEMANGLE_GUARD(state);
  if (ParseTwoCharToken(state, "S_")) {
    MaybeAppend(state, "?");
    return true;
  }

  ParseState copy = state->parse_state;
  if (ParseOneCharToken(state, 'S') && ParseSeqId(state) && ParseOneCharToken(state, '_')) {
    MaybeAppend(state, "?");
    return true;
  }
  state->parse_state = copy;

  if (ParseOneCharToken(state, 'S')) {
    const char c = RemainingInput(state)[0];
    for (const AbbrevPair& p : kSubstitutionList) {
      if (c != p.abbrev[1]) continue;
      if (c == 't' && !accept_std) break;
      MaybeAppend(state, p.real_name[0] == '\0' ? "std" : p.real_name);
      ++state->parse_state.mangled_idx;
      return true;
    }
  }
  state->parse_state = copy;
  return false;
}

// The whole symbol: a mangled name, then nothing, a clone suffix beginning with '.' (dropped),
// or a symbol version beginning with '@' (kept verbatim).
bool ParseTopLevelMangledName(State* state) {
  if (!ParseMangledName(state)) return false;
  const char* rest = RemainingInput(state);
  if (rest[0] == '\0' || rest[0] == '.') return true;
  if (rest[0] == '@') {
    MaybeAppend(state, rest);
    return true;
  }
  return false;
}

}  // namespace

bool Demangle(const char* mangled, char* out, size_t out_size) {
  if (mangled == nullptr || out == nullptr) return false;
  if (mangled[0] == '_' && mangled[1] == 'R') {
    return DemangleRustSymbolEncoding(mangled, out, out_size);
  }
  State state;
  InitState(&state, mangled, out, out_size);
  if (!ParseTopLevelMangledName(&state) || Overflowed(&state) ||
      state.parse_state.out_cur_idx <= 0 || state.parse_state.out_cur_idx >= state.out_end_idx) {
    return false;
  }
  // Text of abandoned alternatives may lie past the end; the terminator ends the name here.
  out[state.parse_state.out_cur_idx] = '\0';
  return true;
}

std::string DemangleString(const char* mangled) {
  if (mangled == nullptr) return std::string();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    std::free(demangled);
    return mangled;
  }
  std::string result(demangled);
  std::free(demangled);
  return result;
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
