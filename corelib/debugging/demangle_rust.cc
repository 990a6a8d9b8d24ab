#include "corelib/debugging/demangle_rust.h"

#include "corelib/debugging/decode_rust_punycode.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace debugging_internal {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsAlpha(char c) {
  return IsLower(c) || IsUpper(c);
}
bool IsIdentifierChar(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_';
}
bool IsLowerHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f');
}

const char* BasicTypeName(char c) {
  switch (c) {
  case 'a':
    return "i8";
  case 'b':
    return "bool";
  case 'c':
    return "char";
  case 'd':
    return "f64";
  case 'e':
    return "str";
  case 'f':
    return "f32";
  case 'h':
    return "u8";
  case 'i':
    return "isize";
  case 'j':
    return "usize";
  case 'l':
    return "i32";
  case 'm':
    return "u32";
  case 'n':
    return "i128";
  case 'o':
    return "u128";
  case 'p':
    return "_";
  case 's':
    return "i16";
  case 't':
    return "u16";
  case 'u':
    return "()";
  case 'v':
    return "...";
  case 'x':
    return "i64";
  case 'y':
    return "u64";
  case 'z':
    return "!";
  }
  return nullptr;
}

// The grammar is run as a state machine with an explicit return stack instead of recursion:
// nesting then costs one byte per level, and the limits below bound both stack and time no
// matter how the input nests or how its back references multiply the work.
class RustSymbolParser {
 public:
  RustSymbolParser(const char* encoding, char* out, char* out_end)
      : encoding_(encoding), out_(out), out_end_(out_end) {
    if (out_ != out_end_) *out_ = '\0';
  }

  // Parses the whole symbol, writing its readable form; false on anything not understood.
  bool Parse() && {
// Jumps to the production `callee`, to come back to the point labelled `caller` when it
// returns. The case label lets the return dispatch below resume right after the jump.
#define KVTX_RUST_CALL(callee, caller)                                                             \
  do {                                                                                             \
    if (recursion_depth_ == kStackSize || ++steps_ > kMaxSteps) return false;                      \
    recursion_stack_[recursion_depth_++] = caller;                                                 \
    goto callee;                                                                                   \
  case caller: {                                                                                   \
  }                                                                                                \
  } while (0)
#define KVTX_RUST_RETURN goto return_to_caller

    ReturnAddress resume = kStart;
    for (;;) {
      switch (resume) {
      case kStart:
        if (!Eat('_') || !Eat('R')) return false;
        KVTX_RUST_CALL(path, kInstantiatingCrate);
        // An instantiating-crate path may follow; it is parsed but not printed.
        if (IsUpper(Peek())) {
          ++silence_depth_;
          KVTX_RUST_CALL(path, kVendorSpecificSuffix);
          --silence_depth_;
        }
        // The end, or a vendor suffix that is ignored.
        switch (Peek()) {
        case '\0':
        case '.':
        case '$':
          return true;
        }
        return false;

      // <path> = C <identifier>                     crate root
      //        | M <impl-path> <type>               <T>
      //        | X <impl-path> <type> <path>        <T as Trait>
      //        | Y <type> <path>                    <T as Trait>
      //        | N <namespace> <path> <identifier>  a nested item
      //        | I <path> {<generic-arg>} E         generic arguments, printed as ::<>
      //        | <backref>
      path:
        switch (Take()) {
        case 'C':
          goto crate_root;
        case 'M':
          goto inherent_impl;
        case 'X':
          goto trait_impl;
        case 'Y':
          goto trait_definition;
        case 'N':
          goto nested_path;
        case 'I':
          goto generic_args;
        case 'B':
          goto path_backref;
        default:
          return false;
        }

      crate_root:
        if (!ParseIdentifier()) return false;
        KVTX_RUST_RETURN;

      inherent_impl:
        if (!Emit("<")) return false;
        ++silence_depth_;
        if (!ParseOptionalDisambiguator()) return false;
        KVTX_RUST_CALL(path, kInherentImplType);
        --silence_depth_;
        KVTX_RUST_CALL(type, kInherentImplEnding);
        if (!Emit(">")) return false;
        KVTX_RUST_RETURN;

      trait_impl:
        if (!Emit("<")) return false;
        ++silence_depth_;
        if (!ParseOptionalDisambiguator()) return false;
        KVTX_RUST_CALL(path, kTraitImplType);
        --silence_depth_;
        KVTX_RUST_CALL(type, kTraitImplInfix);
        if (!Emit(" as ")) return false;
        KVTX_RUST_CALL(path, kTraitImplEnding);
        if (!Emit(">")) return false;
        KVTX_RUST_RETURN;

      trait_definition:
        if (!Emit("<")) return false;
        KVTX_RUST_CALL(type, kTraitDefinitionInfix);
        if (!Emit(" as ")) return false;
        KVTX_RUST_CALL(path, kTraitDefinitionEnding);
        if (!Emit(">")) return false;
        KVTX_RUST_RETURN;

      // Upper-case namespaces are special items (closures, shims) whose tag is printed with
      // the identifier once the enclosing path is written; lower-case ones are plain.
      nested_path:
        if (IsUpper(Peek())) {
          if (namespace_depth_ == kNamespaceStackSize) return false;
          namespace_stack_[namespace_depth_++] = Take();
          KVTX_RUST_CALL(path, kIdentifierInUppercaseNamespace);
          if (!Emit("::") || !ParseIdentifier(namespace_stack_[--namespace_depth_])) {
            return false;
          }
          KVTX_RUST_RETURN;
        }
        if (IsLower(Take())) {
          KVTX_RUST_CALL(path, kIdentifierInLowercaseNamespace);
          if (!Emit("::") || !ParseIdentifier()) return false;
          KVTX_RUST_RETURN;
        }
        return false;

      generic_args:
        KVTX_RUST_CALL(path, kBeginGenericArgList);
        if (!Emit("::<>")) return false;
        ++silence_depth_;
        while (!Eat('E')) {
          KVTX_RUST_CALL(generic_arg, kContinueGenericArgList);
        }
        --silence_depth_;
        KVTX_RUST_RETURN;

      path_backref:
        if (!BeginBackref()) return false;
        KVTX_RUST_CALL(path, kPathBackrefEnding);
        EndBackref();
        KVTX_RUST_RETURN;

      // <type> = <basic-type> | <path> | A <type> <const> | S <type> | T {<type>} E
      //        | R [<lifetime>] <type> | Q [<lifetime>] <type> | P <type> | O <type>
      //        | F <fn-sig> | D <dyn-bounds> <lifetime> | <backref>
      type:
        if (IsLower(Peek())) {
          const char* name = BasicTypeName(Take());
          if (name == nullptr || !Emit(name)) return false;
          KVTX_RUST_RETURN;
        }
        switch (Peek()) {
        case 'A':
          ++pos_;
          goto array_type;
        case 'S':
          ++pos_;
          goto slice_type;
        case 'T':
          ++pos_;
          goto tuple_type;
        case 'R':
          ++pos_;
          goto shared_reference;
        case 'Q':
          ++pos_;
          goto mutable_reference;
        case 'P':
          ++pos_;
          goto const_pointer;
        case 'O':
          ++pos_;
          goto mut_pointer;
        case 'F':
          ++pos_;
          goto fn_type;
        case 'D':
          ++pos_;
          goto dyn_trait_type;
        case 'B':
          ++pos_;
          goto type_backref;
        default:
          goto path;  // any other path is a type
        }

      array_type:
        if (!Emit("[")) return false;
        KVTX_RUST_CALL(type, kArraySize);
        if (!Emit("; ")) return false;
        KVTX_RUST_CALL(constant, kFinishArray);
        if (!Emit("]")) return false;
        KVTX_RUST_RETURN;

      slice_type:
        if (!Emit("[")) return false;
        KVTX_RUST_CALL(type, kSliceEnding);
        if (!Emit("]")) return false;
        KVTX_RUST_RETURN;

      // Up to three elements are printed; a one-element tuple keeps its trailing comma.
      tuple_type:
        if (Eat('E')) {
          if (!Emit("()")) return false;
          KVTX_RUST_RETURN;
        }
        if (!Emit("(")) return false;
        KVTX_RUST_CALL(type, kAfterFirstTupleElement);
        if (Eat('E')) {
          if (!Emit(",)")) return false;
          KVTX_RUST_RETURN;
        }
        if (!Emit(", ")) return false;
        KVTX_RUST_CALL(type, kAfterSecondTupleElement);
        if (Eat('E')) {
          if (!Emit(")")) return false;
          KVTX_RUST_RETURN;
        }
        if (!Emit(", ")) return false;
        KVTX_RUST_CALL(type, kAfterThirdTupleElement);
        if (Eat('E')) {
          if (!Emit(")")) return false;
          KVTX_RUST_RETURN;
        }
        if (!Emit(", ...)")) return false;
        ++silence_depth_;
        while (!Eat('E')) {
          KVTX_RUST_CALL(type, kAfterSubsequentTupleElement);
        }
        --silence_depth_;
        KVTX_RUST_RETURN;

      shared_reference:
        if (!Emit("&") || !ParseOptionalLifetime()) return false;
        goto type;

      mutable_reference:
        if (!Emit("&mut ") || !ParseOptionalLifetime()) return false;
        goto type;

      const_pointer:
        if (!Emit("*const ")) return false;
        goto type;

      mut_pointer:
        if (!Emit("*mut ")) return false;
        goto type;

      // <fn-sig> = [<binder>] [U] [K <abi>] {<type>} E <type>, printed as "fn...".
      fn_type:
        if (!Emit("fn...")) return false;
        ++silence_depth_;
        if (!ParseOptionalBinder()) return false;
        (void)Eat('U');
        if (Eat('K')) {
          if (!Eat('C') && !ParseUndisambiguatedIdentifier()) return false;
        }
        while (!Eat('E')) {
          KVTX_RUST_CALL(type, kContinueParameterList);
        }
        KVTX_RUST_CALL(type, kFinishFn);
        --silence_depth_;
        KVTX_RUST_RETURN;

      // D [<binder>] {<dyn-trait>} E <lifetime>: the bounds joined by " + ".
      dyn_trait_type:
        if (!Emit("dyn ") || !ParseOptionalBinder()) return false;
        if (!Eat('E')) {
          KVTX_RUST_CALL(dyn_trait, kBeginAutoTraits);
          while (!Eat('E')) {
            if (!Emit(" + ")) return false;
            KVTX_RUST_CALL(dyn_trait, kContinueDynTrait);
          }
        }
        if (!ParseRequiredLifetime()) return false;
        KVTX_RUST_RETURN;

      // <dyn-trait> = <path> {p <undisambiguated-identifier> <type>}; the associated-type
      // bindings print as one "<>".
      dyn_trait:
        KVTX_RUST_CALL(path, kContinueAssocBinding);
        if (Peek() == 'p') {
          if (!Emit("<>")) return false;
          ++silence_depth_;
          while (Eat('p')) {
            if (!ParseUndisambiguatedIdentifier()) return false;
            KVTX_RUST_CALL(type, kContinueAssocBindings);
          }
          --silence_depth_;
        }
        KVTX_RUST_RETURN;

      type_backref:
        if (!BeginBackref()) return false;
        KVTX_RUST_CALL(type, kTypeBackrefEnding);
        EndBackref();
        KVTX_RUST_RETURN;

      // <generic-arg> = <lifetime> | <type> | K <const>
      generic_arg:
        if (Peek() == 'L') {
          if (!ParseOptionalLifetime()) return false;
          KVTX_RUST_RETURN;
        }
        if (Eat('K')) goto constant;
        goto type;

      // <const> = p | <backref> | <type> [n] {<hex-digit>} _, the value printed as hex.
      constant:
        if (Eat('p')) {
          if (!Emit("_")) return false;
          KVTX_RUST_RETURN;
        }
        if (Eat('B')) {
          if (!BeginBackref()) return false;
          KVTX_RUST_CALL(constant, kConstBackrefEnding);
          EndBackref();
          KVTX_RUST_RETURN;
        }
        ++silence_depth_;
        KVTX_RUST_CALL(type, kConstData);
        --silence_depth_;
        if (!ParseConstData()) return false;
        KVTX_RUST_RETURN;

      return_to_caller:
        if (recursion_depth_ == 0) return false;
        resume = recursion_stack_[--recursion_depth_];
        continue;
      }
      return false;  // not reached: every state ends in a return or a jump
    }
#undef KVTX_RUST_CALL
#undef KVTX_RUST_RETURN
  }

 private:
  // Points at which a production resumes after a nested one returns.
  enum ReturnAddress : uint8_t {
    kStart,
    kInstantiatingCrate,
    kVendorSpecificSuffix,
    kIdentifierInUppercaseNamespace,
    kIdentifierInLowercaseNamespace,
    kInherentImplType,
    kInherentImplEnding,
    kTraitImplType,
    kTraitImplInfix,
    kTraitImplEnding,
    kTraitDefinitionInfix,
    kTraitDefinitionEnding,
    kBeginGenericArgList,
    kContinueGenericArgList,
    kPathBackrefEnding,
    kArraySize,
    kFinishArray,
    kSliceEnding,
    kAfterFirstTupleElement,
    kAfterSecondTupleElement,
    kAfterThirdTupleElement,
    kAfterSubsequentTupleElement,
    kContinueParameterList,
    kFinishFn,
    kBeginAutoTraits,
    kContinueDynTrait,
    kContinueAssocBinding,
    kContinueAssocBindings,
    kTypeBackrefEnding,
    kConstBackrefEnding,
    kConstData,
  };

  static constexpr int kStackSize = 256;
  static constexpr int kNamespaceStackSize = 64;
  static constexpr int kPositionStackSize = 16;
  static constexpr int kMaxSteps = (1 << 17) - 1;
  // Identifiers decoded while output is silenced still need a place to be checked in.
  static constexpr size_t kSilentDecodeSize = 1024;

  char Peek() const { return encoding_[pos_]; }
  char Take() {
    const char c = encoding_[pos_];
    if (c != '\0') ++pos_;
    return c;
  }
  bool Eat(char want) {
    if (encoding_[pos_] != want) return false;
    ++pos_;
    return true;
  }

  // Appends text unless silenced; false (and nothing written) when it would not fit together
  // with the terminator.
  bool EmitBytes(const char* text, size_t length) {
    if (silence_depth_ > 0) return true;
    if (length >= static_cast<size_t>(out_end_ - out_)) return false;
    std::memcpy(out_, text, length);
    out_ += length;
    *out_ = '\0';
    return true;
  }
  bool Emit(const char* text) { return EmitBytes(text, std::strlen(text)); }
  bool EmitChar(char c) { return EmitBytes(&c, 1); }

  bool EmitDecimal(int value) {
    char digits[12];
    char* p = digits + sizeof(digits);
    unsigned v = static_cast<unsigned>(value);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    return EmitBytes(p, static_cast<size_t>(digits + sizeof(digits) - p));
  }

  // <base-62-number> = "_" (0) | {<0-9a-zA-Z>} "_" (the value plus 1). A value past 2^31
  // leaves `value` at -1.
  bool ParseBase62Number(int& value) {
    value = -1;
    if (Eat('_')) {
      value = 0;
      return true;
    }
    int64_t encoded = 0;
    bool overflowed = false;
    while (IsAlpha(Peek()) || IsDigit(Peek())) {
      const char c = Take();
      const int digit = IsDigit(c) ? c - '0' : IsLower(c) ? 10 + (c - 'a') : 36 + (c - 'A');
      if (!overflowed) {
        encoded = encoded * 62 + digit;
        if (encoded >= INT_MAX) overflowed = true;
      }
    }
    if (!Eat('_')) return false;
    if (!overflowed) value = static_cast<int>(encoded) + 1;
    return true;
  }

  // [s <base-62-number>]: 0 when absent, the number plus 1 when present, -1 on overflow.
  bool ParseDisambiguator(int& value) {
    value = 0;
    if (!Eat('s')) return true;
    int number = -1;
    if (!ParseBase62Number(number)) return false;
    value = (number < 0 || number == INT_MAX) ? -1 : number + 1;
    return true;
  }
  bool ParseOptionalDisambiguator() {
    int ignored;
    return ParseDisambiguator(ignored);
  }

  bool ParseOptionalLifetime() {
    if (!Eat('L')) return true;
    int ignored;
    return ParseBase62Number(ignored);
  }
  bool ParseRequiredLifetime() {
    if (Peek() != 'L') return false;
    return ParseOptionalLifetime();
  }
  bool ParseOptionalBinder() {
    if (!Eat('G')) return true;
    int ignored;
    return ParseBase62Number(ignored);
  }

  // <decimal-number> = "0" | <1-9> {<0-9>}; fails past about 2^31.
  bool ParseDecimalNumber(int& value) {
    value = -1;
    if (!IsDigit(Peek())) return false;
    int encoded = Take() - '0';
    if (encoded == 0) {
      value = 0;
      return true;
    }
    while (IsDigit(Peek())) {
      const int digit = Take() - '0';
      if (encoded > (INT_MAX - digit) / 10) return false;
      encoded = encoded * 10 + digit;
    }
    value = encoded;
    return true;
  }

  // <identifier> = [<disambiguator>] <undisambiguated-identifier>. In an upper-case
  // namespace the identifier prints as a tag: "{closure:name#N}", "{shim#N}", "{X#N}".
  bool ParseIdentifier(char uppercase_namespace = '\0') {
    int disambiguator = 0;
    if (!ParseDisambiguator(disambiguator)) return false;
    return ParseUndisambiguatedIdentifier(uppercase_namespace, disambiguator);
  }

  // <undisambiguated-identifier> = [u] <decimal-number> [_] <bytes>; "u" marks Punycode.
  bool ParseUndisambiguatedIdentifier(char uppercase_namespace = '\0', int disambiguator = 0) {
    const bool is_punycoded = Eat('u');
    int num_bytes = 0;
    if (!ParseDecimalNumber(num_bytes)) return false;
    (void)Eat('_');  // separates the length from bytes that begin with a digit or '_'
    const char* const text = encoding_ + pos_;
    for (int i = 0; i < num_bytes; ++i) {
      const char c = text[i];
      if (c == '\0') return false;
      if (!is_punycoded && !IsIdentifierChar(c) && static_cast<unsigned char>(c) < 0x80) {
        return false;
      }
    }
    pos_ += num_bytes;

    if (uppercase_namespace != '\0') {
      if (!Emit("{")) return false;
      switch (uppercase_namespace) {
      case 'C':
        if (!Emit("closure")) return false;
        break;
      case 'S':
        if (!Emit("shim")) return false;
        break;
      default:
        if (!EmitChar(uppercase_namespace)) return false;
        break;
      }
      if (num_bytes > 0 && !Emit(":")) return false;
    }
    if (is_punycoded) {
      if (!EmitPunycode(text, static_cast<size_t>(num_bytes))) return false;
    } else if (!EmitBytes(text, static_cast<size_t>(num_bytes))) {
      return false;
    }
    if (uppercase_namespace != '\0') {
      if (!Emit("#")) return false;
      if (disambiguator < 0 ? !Emit("?") : !EmitDecimal(disambiguator)) return false;
      if (!Emit("}")) return false;
    }
    return true;
  }

  // Decodes straight into the output, or, while silenced, into a scratch area so that a
  // malformed identifier is still refused.
  bool EmitPunycode(const char* text, size_t length) {
    if (silence_depth_ > 0) {
      char scratch[kSilentDecodeSize];
      return DecodeRustPunycode({text, text + length, scratch, scratch + sizeof(scratch)}) !=
             nullptr;
    }
    char* end = DecodeRustPunycode({text, text + length, out_, out_end_});
    if (end == nullptr) {
      if (out_ != out_end_) *out_ = '\0';
      return false;
    }
    out_ = end;
    return true;
  }

  // [n] {<hex-digit>} _, printed as "-0x..." or "0x...".
  bool ParseConstData() {
    if (Eat('n') && !Emit("-")) return false;
    if (!Emit("0x")) return false;
    while (IsLowerHexDigit(Peek())) {
      if (!EmitChar(Take())) return false;
    }
    return Eat('_');
  }

  // B <base-62-number>, already past the 'B': continues parsing at the referenced position,
  // which must lie before the 'B', until EndBackref.
  bool BeginBackref() {
    const int backref_position = pos_ - 1;
    int offset = -1;
    if (!ParseBase62Number(offset) || offset < 0) return false;
    // Offsets count from the first character after "_R".
    if (offset >= backref_position - 2) return false;
    if (position_depth_ == kPositionStackSize) return false;
    position_stack_[position_depth_++] = pos_;
    pos_ = offset + 2;
    return true;
  }
  void EndBackref() { pos_ = position_stack_[--position_depth_]; }

  const char* const encoding_;
  int pos_ = 0;
  char* out_;
  char* const out_end_;

  ReturnAddress recursion_stack_[kStackSize] = {};
  int recursion_depth_ = 0;
  char namespace_stack_[kNamespaceStackSize] = {};
  int namespace_depth_ = 0;
  int position_stack_[kPositionStackSize] = {};
  int position_depth_ = 0;
  int silence_depth_ = 0;
  int steps_ = 0;
};

}  // namespace

bool DemangleRustSymbolEncoding(const char* mangled, char* out, size_t out_size) {
  if (mangled == nullptr || out == nullptr) return false;
  return RustSymbolParser(mangled, out, out + out_size).Parse();
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
