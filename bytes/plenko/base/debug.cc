/*
 * Renders values as quoted, escaped text on a standard stream. The overloads for characters and
 * strings turn each code unit into an unsigned 32-bit number and pass it to DebugCodeUnit, which
 * alone picks the escape. Narrow characters must become unsigned before they are widened, or a
 * byte such as 0xff would turn into 0xffffffff and get the eight-digit form.
 */
#include "bytes/plenko/base/debug.h"

#include <ostream>

namespace KVTx_plenko {

namespace {

// Writes "\x{", "\u{" with the digits of `value` in lower-case hexadecimal, then "}".
void WriteHexEscape(std::ostream& dest, const char* prefix, uint32_t value, int digits) {
  // The longest form has eight digits and four other characters, 12 in all, so 16 are enough.
  char text[16];
  size_t length = 0;
  text[length++] = '\\';
  text[length++] = prefix[0];
  text[length++] = '{';
  // Takes the digits from the highest down and keeps leading zeros: the value 7 with two digits
  // gives 0 at shift 4, then 7 at shift 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    text[length++] = "0123456789abcdef"[(value >> shift) & 0xf];
  }
  text[length++] = '}';
  dest.write(text, static_cast<std::streamsize>(length));
}

template <typename CodeUnit>
void DebugQuoted(std::basic_string_view<CodeUnit> src, DebugStream& dest) {
  dest.Write('"');
  for (const CodeUnit unit : src) {
    dest.DebugCodeUnit(static_cast<std::make_unsigned_t<CodeUnit>>(unit), '"');
  }
  dest.Write('"');
}

void DebugCharacter(uint32_t code_unit, DebugStream& dest) {
  dest.Write('\'');
  dest.DebugCodeUnit(code_unit, '\'');
  dest.Write('\'');
}

}  // namespace

void DebugStream::Write(char src) {
  dest_->write(&src, 1);
}

void DebugStream::Write(KVTx_corex::string_view src) {
  dest_->write(src.data(), static_cast<std::streamsize>(src.size()));
}

void DebugStream::DebugCodeUnit(uint32_t code_unit, char quote) {
  if (code_unit >= 0x20 && code_unit <= 0x7e) {
    const char c = static_cast<char>(code_unit);
    // The other kind of quote stays bare: a double quote inside single quotes needs no backslash.
    if (c == '\\' || c == quote) Write('\\');
    Write(c);
  } else if (code_unit == '\r') {
    Write("\\r");
  } else if (code_unit == '\n') {
    Write("\\n");
  } else if (code_unit == '\t') {
    Write("\\t");
  } else if (code_unit <= 0xff) {
    WriteHexEscape(*dest_, "x", code_unit, 2);
  } else if (code_unit <= 0xffff) {
    WriteHexEscape(*dest_, "u", code_unit, 4);
  } else {
    // There is no form between four and eight digits, so 0x1f600 becomes 0001f600.
    WriteHexEscape(*dest_, "u", code_unit, 8);
  }
}

void DebugStream::DebugStringFragment(KVTx_corex::string_view src) {
  for (const char c : src) DebugCodeUnit(static_cast<unsigned char>(c), '"');
}

void PlenkoDebug(bool src, DebugStream& dest) {
  dest.Write(src ? "true" : "false");
}

void PlenkoDebug(char src, DebugStream& dest) {
  DebugCharacter(static_cast<unsigned char>(src), dest);
}

void PlenkoDebug(char8_t src, DebugStream& dest) {
  DebugCharacter(src, dest);
}

void PlenkoDebug(wchar_t src, DebugStream& dest) {
  DebugCharacter(static_cast<uint32_t>(src), dest);
}

void PlenkoDebug(char16_t src, DebugStream& dest) {
  DebugCharacter(src, dest);
}

void PlenkoDebug(char32_t src, DebugStream& dest) {
  DebugCharacter(src, dest);
}

void PlenkoDebug(KVTx_corex::string_view src, DebugStream& dest) {
  DebugQuoted(std::string_view(src.data(), src.size()), dest);
}

void PlenkoDebug(std::u8string_view src, DebugStream& dest) {
  DebugQuoted(src, dest);
}

void PlenkoDebug(std::wstring_view src, DebugStream& dest) {
  DebugQuoted(src, dest);
}

void PlenkoDebug(std::u16string_view src, DebugStream& dest) {
  DebugQuoted(src, dest);
}

void PlenkoDebug(std::u32string_view src, DebugStream& dest) {
  DebugQuoted(src, dest);
}

void PlenkoDebug(const void* src, DebugStream& dest) {
  // The text a stream gives for a null pointer differs between standard libraries, so null gets a
  // fixed word.
  if (src == nullptr) {
    dest.Write("nullptr");
    return;
  }
  dest.dest() << src;
}

void PlenkoDebug(std::nullptr_t, DebugStream& dest) {
  dest.Write("nullptr");
}

void PlenkoDebug(std::nullopt_t, DebugStream& dest) {
  dest.Write("nullopt");
}

}  // namespace KVTx_plenko
