#pragma once

// Readable, unambiguous renderings of values for diagnostics: characters in single quotes,
// strings in double quotes, every code unit outside printable ASCII escaped, so that the
// rendering shows exactly which bytes a value holds.
//
//   printable ASCII       as itself; a backslash or the enclosing quote gets a backslash
//   CR, LF, TAB           \r \n \t
//   up to 0xff            \x{hh}
//   up to 0xffff          \u{hhhh}      (wide types only)
//   above                 \u{hhhhhhhh}  (wide types only; a negative wchar_t is large)

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace KVTx_plenko {

// Renders values onto a standard output stream, which must outlive it.
class DebugStream {
 public:
  explicit DebugStream(std::ostream* dest) : dest_(dest) {}

  // The stream rendered onto.
  std::ostream& dest() const { return *dest_; }

  // Raw bytes, unescaped.
  void Write(char src);
  void Write(KVTx_corex::string_view src);

  // One code unit with the escapes of a character or string literal delimited by `quote`.
  void DebugCodeUnit(uint32_t code_unit, char quote);

  // The bytes of a string with string escapes, without the quotes: renders a value piece by
  // piece, for example the chunks of a cord.
  void DebugStringFragment(KVTx_corex::string_view src);

 private:
  std::ostream* dest_;
};

void PlenkoDebug(bool src, DebugStream& dest);
void PlenkoDebug(char src, DebugStream& dest);
void PlenkoDebug(char8_t src, DebugStream& dest);
void PlenkoDebug(wchar_t src, DebugStream& dest);
void PlenkoDebug(char16_t src, DebugStream& dest);
void PlenkoDebug(char32_t src, DebugStream& dest);
void PlenkoDebug(KVTx_corex::string_view src, DebugStream& dest);
void PlenkoDebug(std::u8string_view src, DebugStream& dest);
void PlenkoDebug(std::wstring_view src, DebugStream& dest);
void PlenkoDebug(std::u16string_view src, DebugStream& dest);
void PlenkoDebug(std::u32string_view src, DebugStream& dest);
void PlenkoDebug(const void* src, DebugStream& dest);
void PlenkoDebug(std::nullptr_t src, DebugStream& dest);
void PlenkoDebug(std::nullopt_t src, DebugStream& dest);

}  // namespace KVTx_plenko
