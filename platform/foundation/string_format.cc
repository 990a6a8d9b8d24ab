/*
 * Expands a printf-style format over typed arguments. StringWithFormatArgs copies plain text and
 * parses each conversion into a Spec; AppendConversion then chooses, from the conversion letter
 * and the argument's kind, the C type to print and hands it to AppendPrintf. The length modifier
 * passed to snprintf is picked here to match that type, whatever the caller wrote. Arguments with
 * no numeric form for the conversion become text through Describe.
 */
#include "platform/foundation/string_format.h"

#include <cstdio>

namespace platform::foundation {
namespace {

// One conversion spec without its length modifier, e.g. "%-08.3".
struct Spec {
  // Collects only flags, digits and the dot; length and letter are added when printing. "%5ld"
  // leaves "%5" here, which becomes "%5lld".
  std::string prefix = "%";
  char conversion = 0;
};

// Runs snprintf with one conversion and one argument, appending the result.
template <typename T>
void AppendPrintf(std::string& out, const std::string& spec, T value) {
  char small[128];
  // snprintf returns the full length without the terminator even when it had to cut the text. So
  // 127 characters fit in small, while 128 need the second call with a 129-byte buffer.
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<size_t>(n));
}

// Gives the argument's plain text; width and precision are applied afterwards by AppendText.
std::string Describe(const FormatArg& arg) {
  switch (arg.kind()) {
  case FormatArg::Kind::kInt:
    return std::to_string(arg.intValue());
  case FormatArg::Kind::kUInt:
    return std::to_string(arg.uintValue());
  case FormatArg::Kind::kDouble: {
    std::string out;
    AppendPrintf(out, "%g", arg.doubleValue());
    return out;
  }
  case FormatArg::Kind::kString:
    return std::string(arg.stringValue());
  case FormatArg::Kind::kObject:
    return arg.objectValue() != nullptr ? arg.objectValue()->description() : "(null)";
  case FormatArg::Kind::kPointer:
    return PointerString(arg.pointerValue());
  }
  return std::string();
}

// Text conversions ("%s", "%@") honour width, precision and '-' through "%s".
void AppendText(std::string& out, const Spec& spec, const std::string& text) {
  AppendPrintf(out, spec.prefix + "s", text.c_str());
}

void AppendConversion(std::string& out, const Spec& spec, const FormatArg* arg) {
  // A missing argument prints nothing at all, not even the padding its width asks for.
  if (arg == nullptr) return;
  const char c = spec.conversion;
  const FormatArg::Kind kind = arg->kind();
  switch (c) {
  case 'd':
  case 'i':
  case 'u':
  case 'o':
  case 'x':
  case 'X':
  case 'c':
    if (kind == FormatArg::Kind::kInt || kind == FormatArg::Kind::kUInt) {
      if (c == 'c') {
        AppendPrintf(out, spec.prefix + "c", static_cast<int>(arg->intValue()));
      } else if (kind == FormatArg::Kind::kInt && (c == 'd' || c == 'i')) {
        AppendPrintf(out, spec.prefix + "lld", static_cast<long long>(arg->intValue()));
      } else {
        // An unsigned value under 'd' or 'i' is printed with 'u', so UINT64_MAX does not come out
        // as -1. A signed one under 'u', 'o', 'x' or 'X' shows its 64-bit two's complement
        // pattern: -1 under "%x" gives sixteen f's.
        const unsigned long long v = kind == FormatArg::Kind::kInt
                                         ? static_cast<unsigned long long>(arg->intValue())
                                         : arg->uintValue();
        AppendPrintf(out, spec.prefix + "ll" + (c == 'd' || c == 'i' ? 'u' : c), v);
      }
    } else if (kind == FormatArg::Kind::kDouble) {
      AppendPrintf(out, spec.prefix + "lld", static_cast<long long>(arg->doubleValue()));
    } else {
      AppendText(out, spec, Describe(*arg));
    }
    return;
  case 'f':
  case 'F':
  case 'e':
  case 'E':
  case 'g':
  case 'G':
  case 'a':
  case 'A': {
    double v;
    if (kind == FormatArg::Kind::kDouble) {
      v = arg->doubleValue();
    } else if (kind == FormatArg::Kind::kInt) {
      v = static_cast<double>(arg->intValue());
    } else if (kind == FormatArg::Kind::kUInt) {
      v = static_cast<double>(arg->uintValue());
    } else {
      // The precision now limits characters: "text" under "%.2f" goes out through "%.2s" as "te".
      AppendText(out, spec, Describe(*arg));
      return;
    }
    AppendPrintf(out, spec.prefix + c, v);
    return;
  }
  case 'p':
    if (kind == FormatArg::Kind::kPointer || kind == FormatArg::Kind::kObject) {
      const void* p = kind == FormatArg::Kind::kPointer ? arg->pointerValue() : arg->objectValue();
      AppendText(out, spec, PointerString(p));
    } else {
      AppendText(out, spec, Describe(*arg));
    }
    return;
  case 's':
  case '@':
    AppendText(out, spec, Describe(*arg));
    return;
  default:
    return;
  }
}

}  // namespace

std::string StringWithFormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next_arg = 0;
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    size_t j = percent + 1;
    if (j < format.size() && format[j] == '%') {
      out.push_back('%');
      i = j + 1;
      continue;
    }
    Spec spec;
    while (j < format.size() &&
           std::string_view("-+ #0").find(format[j]) != std::string_view::npos) {
      spec.prefix.push_back(format[j++]);
    }
    // Width and precision are capped so that a format cannot ask for a huge buffer.
    auto digits = [&] {
      size_t start = j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
      std::string_view d = format.substr(start, j - start);
      // Five digits or more become 9999, the largest number four digits can hold.
      if (d.size() > 4) d = "9999";
      spec.prefix.append(d);
    };
    digits();
    if (j < format.size() && format[j] == '.') {
      spec.prefix.push_back('.');
      ++j;
      digits();
    }
    while (j < format.size() &&
           std::string_view("hljztLq").find(format[j]) != std::string_view::npos) {
      ++j;
    }
    if (j >= format.size()) {
      // The format ended inside a conversion, as with a lone '%' at its end: everything from that
      // '%' is copied as written.
      out.append(format.substr(percent));
      break;
    }
    spec.conversion = format[j];
    if (std::string_view("diuoxXcsfFeEgGaAp@").find(spec.conversion) == std::string_view::npos) {
      out.append(format.substr(percent, j + 1 - percent));
    } else {
      AppendConversion(out, spec, next_arg < args.size() ? &args[next_arg] : nullptr);
      // Advances even when the arguments have run out. "%%" and unknown conversions do not get
      // here, so they use up no argument and the following conversions keep theirs.
      ++next_arg;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace platform::foundation
