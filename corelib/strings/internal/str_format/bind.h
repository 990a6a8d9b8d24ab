#pragma once

// The untyped core of printf-style formatting: a format (raw text, or parsed once ahead), a
// list of type-erased arguments, and the entry points that print them into a string, a
// stream, a C FILE or a fixed buffer.

#include "corelib/strings/internal/str_format/arg.h"
#include "corelib/strings/internal/str_format/extension.h"
#include "corelib/strings/internal/str_format/output.h"
#include "corelib/strings/internal/str_format/parser.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace str_format_internal {

// "-", "+", " ", "#" and "0", in that order, for the flags that are set.
std::string FlagsToString(Flags flags);

// "h", "hh", "l", "ll", "L", "j", "z", "t", "q"; "" for none.
string_view LengthModToString(LengthMod length_mod);

// A format parsed once, to be printed many times. Records the literal runs and the
// conversions; marked as an error when the text does not parse or its conversions do not
// match the expected sets.
class ParsedFormatBase {
 public:
  // `convs` holds, for each argument position, the conversion characters it may be printed
  // with. With `allow_ignored`, arguments that no conversion uses are accepted.
  ParsedFormatBase(string_view format, bool allow_ignored,
                   std::initializer_list<FormatConversionCharSet> convs);

  ParsedFormatBase(const ParsedFormatBase& other) { *this = other; }
  ParsedFormatBase(ParsedFormatBase&& other) noexcept { *this = std::move(other); }
  ParsedFormatBase& operator=(const ParsedFormatBase& other);
  ParsedFormatBase& operator=(ParsedFormatBase&& other) noexcept;

  bool has_error() const { return has_error_; }

  // Replays the format: literal text to consumer.Append, conversions to consumer.ConvertOne.
  template <typename Consumer>
  bool ProcessFormat(Consumer consumer) const {
    if (has_error_) return false;
    const char* const base = data_.get();
    string_view text(base, 0);
    for (const ConversionItem& item : items_) {
      const char* const end = text.data() + text.size();
      text = string_view(end, static_cast<size_t>((base + item.text_end) - end));
      if (item.is_conversion) {
        if (!consumer.ConvertOne(item.conv, text)) return false;
      } else {
        if (!consumer.Append(text)) return false;
      }
    }
    return true;
  }

 private:
  struct ConversionItem {
    bool is_conversion;
    // Where the item's text ends in data_.
    size_t text_end;
    UnboundConversion conv;
  };

  class ParsedFormatConsumer;

  bool MatchesConversions(bool allow_ignored,
                          std::initializer_list<FormatConversionCharSet> convs) const;

  std::unique_ptr<char[]> data_;
  size_t data_size_ = 0;
  std::vector<ConversionItem> items_;
  bool has_error_ = false;
};

// A format as the entry points take it: raw text, parsed as it is printed, or a
// ParsedFormatBase that outlives the call.
class UntypedFormatSpecImpl {
 public:
  UntypedFormatSpecImpl() = default;
  // NOLINTNEXTLINE: implicit, so that literals and strings pass as formats.
  constexpr UntypedFormatSpecImpl(string_view s) : data_(s.data()), size_(s.size()) {}
  // NOLINTNEXTLINE
  constexpr UntypedFormatSpecImpl(const char* s) : UntypedFormatSpecImpl(string_view(s)) {}
  // NOLINTNEXTLINE
  UntypedFormatSpecImpl(const std::string& s) : UntypedFormatSpecImpl(string_view(s)) {}
  explicit UntypedFormatSpecImpl(const ParsedFormatBase* pc) : data_(pc), size_(kParsed) {}
  // NOLINTNEXTLINE: a parsed format passes where a format text would.
  UntypedFormatSpecImpl(const ParsedFormatBase& pc) : UntypedFormatSpecImpl(&pc) {}

  bool has_parsed_conversion() const { return size_ == kParsed; }
  string_view str() const { return string_view(static_cast<const char*>(data_), size_); }
  const ParsedFormatBase* parsed_conversion() const {
    return static_cast<const ParsedFormatBase*>(data_);
  }

 private:
  static constexpr size_t kParsed = ~size_t{0};
  const void* data_ = "";
  size_t size_ = 0;
};

// One conversion resolved against the argument list: the directive with "*" widths and
// precisions filled in, and the argument it prints.
class BoundConversion : public FormatConversionSpecImpl {
 public:
  const FormatArgImpl* arg() const { return arg_; }
  void set_arg(const FormatArgImpl* arg) { arg_ = arg; }

 private:
  const FormatArgImpl* arg_ = nullptr;
};

// Resolves `props` against `pack`: the argument position must exist, and a "*" width or
// precision must name an argument that gives an int. A negative width from an argument turns
// on left justification; a negative precision from an argument means none.
bool BindWithPack(const UnboundConversion* props, std::span<const FormatArgImpl> pack,
                  BoundConversion* bound);

// Prints the format with the arguments into the raw sink. False when the format is malformed
// or a conversion does not suit its argument; the sink may then hold part of the output.
bool FormatUntyped(FormatRawSinkImpl raw_sink, UntypedFormatSpecImpl format,
                   std::span<const FormatArgImpl> args);

// A new string; "" on failure.
std::string FormatPack(UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args);

// Appends to *out; on failure *out is cut back to what it held before.
std::string& AppendPack(std::string* out, UntypedFormatSpecImpl format,
                        std::span<const FormatArgImpl> args);

// The number of bytes written, or -1 with errno EINVAL for a bad format, the error of the
// failed write, or EFBIG when more than INT_MAX bytes were produced.
int FprintF(std::FILE* output, UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args);

// Writes at most size - 1 bytes and a NUL; returns the length of the whole output, or -1 with
// errno EINVAL for a bad format (the buffer then still ends in a NUL).
int SnprintF(char* output, size_t size, UntypedFormatSpecImpl format,
             std::span<const FormatArgImpl> args);

// The conversions as bound to the arguments, for diagnostics: "{value:flags width.precision
// conversion}" for each, literal text copied; "" on failure.
std::string Summarize(UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args);

// A format and its arguments, printed when streamed. Refers to the caller's arguments: use it
// within the statement that made it.
class Streamable {
 public:
  Streamable(const UntypedFormatSpecImpl& format, std::span<const FormatArgImpl> args);
  Streamable(const Streamable&) = delete;
  Streamable& operator=(const Streamable&) = delete;

  // Sets the stream's fail bit when formatting fails.
  std::ostream& Print(std::ostream& os) const;

  friend std::ostream& operator<<(std::ostream& os, const Streamable& s) { return s.Print(os); }

 private:
  std::span<const FormatArgImpl> args() const;

  UntypedFormatSpecImpl format_;
  size_t size_;
  // The common few arguments are copied inline; more go to the heap.
  static constexpr size_t kInline = 4;
  alignas(FormatArgImpl) unsigned char inline_[kInline * sizeof(FormatArgImpl)];
  std::unique_ptr<unsigned char[]> heap_;
  const FormatArgImpl* args_;
};

}  // namespace str_format_internal
}  // namespace KVTx_corex
