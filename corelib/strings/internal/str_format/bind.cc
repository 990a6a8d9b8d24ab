#include "corelib/strings/internal/str_format/bind.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ios>
#include <ostream>

namespace KVTx_corex {
namespace str_format_internal {
namespace {

// Asks an argument for its value as an int (a "*" width or precision).
bool ArgToInt(const FormatArgImpl& arg, int* out) {
  const FormatConversionSpecImpl as_int;  // conversion "none"
  return arg.dispatcher()(arg.data(), as_int, out);
}

// `position` counts from 1.
bool BindFromPosition(int position, int* value, std::span<const FormatArgImpl> pack) {
  if (position <= 0 || static_cast<size_t>(position) > pack.size()) return false;
  return ArgToInt(pack[static_cast<size_t>(position) - 1], value);
}

// Prints each conversion as the parser meets it.
class ConverterConsumer {
 public:
  ConverterConsumer(FormatSinkImpl* sink, std::span<const FormatArgImpl> pack)
      : sink_(sink), pack_(pack) {}

  bool Append(string_view s) {
    sink_->Append(s);
    return true;
  }

  bool ConvertOne(const UnboundConversion& conv, string_view /*spec_text*/) {
    BoundConversion bound;
    if (!BindWithPack(&conv, pack_, &bound)) return false;
    const FormatArgImpl* const arg = bound.arg();
    return arg->dispatcher()(arg->data(), bound, sink_);
  }

 private:
  FormatSinkImpl* sink_;
  std::span<const FormatArgImpl> pack_;
};

class SummarizingConverter {
 public:
  SummarizingConverter(std::string* out, std::span<const FormatArgImpl> pack)
      : out_(out), pack_(pack) {}

  bool Append(string_view s) {
    out_->append(s.data(), s.size());
    return true;
  }

  bool ConvertOne(const UnboundConversion& conv, string_view /*spec_text*/) {
    BoundConversion bound;
    if (!BindWithPack(&conv, pack_, &bound)) return false;
    out_->push_back('{');
    if (!FormatUntyped(FormatRawSinkImpl(out_), "%d", std::span(bound.arg(), 1))) return false;
    out_->push_back(':');
    out_->append(FlagsToString(bound.flags()));
    if (bound.width() >= 0) out_->append(std::to_string(bound.width()));
    if (bound.precision() >= 0) {
      out_->push_back('.');
      out_->append(std::to_string(bound.precision()));
    }
    const auto c = static_cast<size_t>(bound.conversion_char());
    out_->push_back(c <= 18 ? "csdiouxXfFeEgGaAnpv"[c] : '?');
    out_->push_back('}');
    return true;
  }

 private:
  std::string* out_;
  std::span<const FormatArgImpl> pack_;
};

}  // namespace

std::string FlagsToString(Flags flags) {
  std::string s;
  if (FlagsContains(flags, Flags::kLeft)) s.push_back('-');
  if (FlagsContains(flags, Flags::kShowPos)) s.push_back('+');
  if (FlagsContains(flags, Flags::kSignCol)) s.push_back(' ');
  if (FlagsContains(flags, Flags::kAlt)) s.push_back('#');
  if (FlagsContains(flags, Flags::kZero)) s.push_back('0');
  return s;
}

string_view LengthModToString(LengthMod length_mod) {
  switch (length_mod) {
  case LengthMod::h:
    return "h";
  case LengthMod::hh:
    return "hh";
  case LengthMod::l:
    return "l";
  case LengthMod::ll:
    return "ll";
  case LengthMod::L:
    return "L";
  case LengthMod::j:
    return "j";
  case LengthMod::z:
    return "z";
  case LengthMod::t:
    return "t";
  case LengthMod::q:
    return "q";
  default:
    return "";
  }
}

bool BindWithPack(const UnboundConversion* props, std::span<const FormatArgImpl> pack,
                  BoundConversion* bound) {
  const int position = props->arg_position;
  if (position <= 0 || static_cast<size_t>(position) > pack.size()) return false;
  bound->set_arg(&pack[static_cast<size_t>(position) - 1]);
  bound->set_conversion_char(props->conv);
  bound->set_length_mod(props->length_mod);
  Flags flags = props->flags;
  int width = props->width.value();
  int precision = props->precision.value();
  if (flags != Flags::kBasic) {
    if (props->width.is_from_arg()) {
      if (!BindFromPosition(props->width.get_from_arg(), &width, pack)) return false;
      if (width < 0) {
        // A negative width asks for left justification.
        flags = flags | Flags::kLeft | Flags::kNonBasic;
        width = width == INT_MIN ? INT_MAX : -width;
      }
    }
    if (props->precision.is_from_arg()) {
      if (!BindFromPosition(props->precision.get_from_arg(), &precision, pack)) return false;
      if (precision < 0) precision = -1;
    }
  }
  bound->set_flags(flags);
  bound->set_width(width);
  bound->set_precision(precision);
  return true;
}

bool FormatUntyped(FormatRawSinkImpl raw_sink, UntypedFormatSpecImpl format,
                   std::span<const FormatArgImpl> args) {
  FormatSinkImpl sink(raw_sink);
  ConverterConsumer consumer(&sink, args);
  if (format.has_parsed_conversion()) return format.parsed_conversion()->ProcessFormat(consumer);
  return ParseFormatString(format.str(), consumer);
}

std::string FormatPack(UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args) {
  std::string out;
  if (KVTX_PREDICT_FALSE(!FormatUntyped(FormatRawSinkImpl(&out), format, args))) out.clear();
  return out;
}

std::string& AppendPack(std::string* out, UntypedFormatSpecImpl format,
                        std::span<const FormatArgImpl> args) {
  const size_t orig = out->size();
  if (KVTX_PREDICT_FALSE(!FormatUntyped(FormatRawSinkImpl(out), format, args))) {
    out->erase(orig);
  }
  return *out;
}

int FprintF(std::FILE* output, UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args) {
  FILERawSink sink(output);
  if (!FormatUntyped(FormatRawSinkImpl(&sink), format, args)) {
    errno = EINVAL;
    return -1;
  }
  if (sink.error() != 0) {
    errno = sink.error();
    return -1;
  }
  if (sink.count() > static_cast<size_t>(INT_MAX)) {
    errno = EFBIG;
    return -1;
  }
  return static_cast<int>(sink.count());
}

int SnprintF(char* output, size_t size, UntypedFormatSpecImpl format,
             std::span<const FormatArgImpl> args) {
  BufferRawSink sink(output, size > 0 ? size - 1 : 0);
  const bool ok = FormatUntyped(FormatRawSinkImpl(&sink), format, args);
  const size_t total = sink.total_written();
  // Terminated even on failure, so that a caller that ignores the result reads no further.
  if (size > 0) output[std::min(total, size - 1)] = '\0';
  if (!ok) {
    errno = EINVAL;
    return -1;
  }
  if (total > static_cast<size_t>(INT_MAX)) {
    // The length cannot be returned.
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int>(total);
}

std::string Summarize(UntypedFormatSpecImpl format, std::span<const FormatArgImpl> args) {
  std::string out;
  SummarizingConverter consumer(&out, args);
  const bool ok = format.has_parsed_conversion()
                      ? format.parsed_conversion()->ProcessFormat(consumer)
                      : ParseFormatString(format.str(), consumer);
  if (!ok) return "";
  return out;
}

// Collects the parsed items of a ParsedFormatBase.
class ParsedFormatBase::ParsedFormatConsumer {
 public:
  explicit ParsedFormatConsumer(ParsedFormatBase* parsed)
      : parsed_(parsed), data_pos_(parsed->data_.get()) {}

  bool Append(string_view s) {
    if (s.empty()) return true;
    const size_t text_end = AppendText(s);
    if (!parsed_->items_.empty() && !parsed_->items_.back().is_conversion) {
      parsed_->items_.back().text_end = text_end;
    } else {
      parsed_->items_.push_back({false, text_end, {}});
    }
    return true;
  }

  bool ConvertOne(const UnboundConversion& conv, string_view s) {
    const size_t text_end = AppendText(s);
    parsed_->items_.push_back({true, text_end, conv});
    return true;
  }

 private:
  size_t AppendText(string_view s) {
    std::memcpy(data_pos_, s.data(), s.size());
    data_pos_ += s.size();
    return static_cast<size_t>(data_pos_ - parsed_->data_.get());
  }

  ParsedFormatBase* parsed_;
  char* data_pos_;
};

ParsedFormatBase::ParsedFormatBase(string_view format, bool allow_ignored,
                                   std::initializer_list<FormatConversionCharSet> convs)
    : data_(new char[format.size() > 0 ? format.size() : 1]), data_size_(format.size()) {
  has_error_ = !ParseFormatString(format, ParsedFormatConsumer(this)) ||
               !MatchesConversions(allow_ignored, convs);
}

ParsedFormatBase& ParsedFormatBase::operator=(const ParsedFormatBase& other) {
  if (this == &other) return *this;
  data_.reset(new char[other.data_size_ > 0 ? other.data_size_ : 1]);
  if (other.data_size_ > 0) std::memcpy(data_.get(), other.data_.get(), other.data_size_);
  data_size_ = other.data_size_;
  items_ = other.items_;
  has_error_ = other.has_error_;
  return *this;
}

ParsedFormatBase& ParsedFormatBase::operator=(ParsedFormatBase&& other) noexcept {
  if (this == &other) return *this;
  data_ = std::move(other.data_);
  data_size_ = other.data_size_;
  items_ = std::move(other.items_);
  has_error_ = other.has_error_;
  other.data_size_ = 0;
  return *this;
}

bool ParsedFormatBase::MatchesConversions(
    bool allow_ignored, std::initializer_list<FormatConversionCharSet> convs) const {
  std::vector<bool> used(convs.size(), false);
  // Bit 0 of a set stands for "*".
  const auto add_if_valid = [&](int position, uint64_t conv_bit) {
    if (position <= 0 || static_cast<size_t>(position) > convs.size()) return false;
    const auto set = static_cast<uint64_t>(convs.begin()[position - 1]);
    if ((set & conv_bit) == 0) return false;
    used[static_cast<size_t>(position) - 1] = true;
    return true;
  };
  for (const ConversionItem& item : items_) {
    if (!item.is_conversion) continue;
    const UnboundConversion& conv = item.conv;
    if (conv.width.is_from_arg() && !add_if_valid(conv.width.get_from_arg(), 1)) return false;
    if (conv.precision.is_from_arg() && !add_if_valid(conv.precision.get_from_arg(), 1)) {
      return false;
    }
    if (!add_if_valid(conv.arg_position, FormatConversionCharToConvInt(conv.conv))) return false;
  }
  if (allow_ignored) return true;
  return std::all_of(used.begin(), used.end(), [](bool b) { return b; });
}

Streamable::Streamable(const UntypedFormatSpecImpl& format, std::span<const FormatArgImpl> args)
    : format_(format), size_(args.size()) {
  // FormatArgImpl is a data word and a function pointer: copied as bytes.
  unsigned char* storage = inline_;
  if (args.size() > kInline) {
    heap_.reset(new unsigned char[args.size() * sizeof(FormatArgImpl)]);
    storage = heap_.get();
  }
  if (!args.empty()) std::memcpy(storage, args.data(), args.size() * sizeof(FormatArgImpl));
  args_ = reinterpret_cast<const FormatArgImpl*>(storage);
}

std::span<const FormatArgImpl> Streamable::args() const {
  return std::span<const FormatArgImpl>(args_, size_);
}

std::ostream& Streamable::Print(std::ostream& os) const {
  if (!FormatUntyped(FormatRawSinkImpl(&os), format_, args())) os.setstate(std::ios::failbit);
  return os;
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
