/*
 * Records usage requests and prints the flag help they ask for. Control runs in three steps:
 * DeduceUsageFlags stores a mode, match text and format in process-wide variables under one mutex,
 * HandleUsageFlags reads them back and writes to the stream, and MaybeExit ends the process if the
 * mode it is given calls for that. The listing functions all end in the FlagsHelpImpl that takes a
 * FlagFilter, which collects the registered flags, groups them and hands each listed one to
 * FlagHelp. Text help is laid out by FlagHelpPrettyPrinter, while XML values pass through
 * XMLElement.
 */
#include "corelib/flags/flags_help.h"

#include "corelib/base/fast_type_id.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/internal/flag.h"
#include "corelib/flags/internal/program_name.h"
#include "corelib/flags/usage_config.h"
#include "corelib/strings/str_split.h"
#include "corelib/synchronization/mutex.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

namespace KVTx_corex {
namespace flags_internal {
namespace {

constinit Mutex help_attributes_mu;

Mutex* HelpAttributesMutex() LOCK_RETURNED(help_attributes_mu) {
  return &help_attributes_mu;
}

HelpMode help_mode GUARDED_BY(help_attributes_mu) = HelpMode::kNoHelp;
HelpFormat help_format GUARDED_BY(help_attributes_mu) = HelpFormat::kText;
// Created on first set, never freed.
std::string* match_substr GUARDED_BY(help_attributes_mu) = nullptr;

constexpr char kTrailer[] =
    "Try --helpfull to get a list of all flags or --help=substring shows help for flags which "
    "include specified substring in either in the name, or description or path.";

// An empty part is found at position 0 of any text, so an empty filter passed to FlagsHelp accepts
// every file name.
bool Contains(string_view text, string_view part) {
  return text.find(part) != string_view::npos;
}

// An XML element whose text is escaped: white-space controls become a space, the five
// markup characters entities, and every other control byte is dropped.
struct XMLElement {
  // The tag is written as it stands; only the text is escaped. Both are views, so the strings
  // behind them must live until the element has been streamed.
  string_view tag;
  string_view text;
};

std::ostream& operator<<(std::ostream& out, const XMLElement& element) {
  out << '<' << element.tag << '>';
  for (const char c : element.text) {
    switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
      out << ' ';
      break;
    case '"':
      out << "&quot;";
      break;
    case '&':
      out << "&amp;";
      break;
    case '\'':
      out << "&apos;";
      break;
    case '<':
      out << "&lt;";
      break;
    case '>':
      out << "&gt;";
      break;
    default:
      // A carriage return has no case above and is dropped here: "a\rb" gives "ab". The cast
      // matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare below
      // 0x20 and be lost.
      if (static_cast<unsigned char>(c) >= 0x20) out << c;
      break;
    }
  }
  return out << "</" << element.tag << '>';
}

// Writes words and wraps lines before they would reach max_line_len. The first line starts at
// min_line_len, every later one wrapped_line_indent further in.
class FlagHelpPrettyPrinter {
 public:
  FlagHelpPrettyPrinter(size_t max_line_len, size_t min_line_len, size_t wrapped_line_indent,
                        std::ostream& out)
      : out_(out), max_line_len_(max_line_len), min_line_len_(min_line_len),
        wrapped_line_indent_(wrapped_line_indent) {}

  // Without wrapping the whole text is one word. With it, the text is split into words at
  // blanks and tabs, and a line feed or carriage return in it ends the line.
  void Write(string_view text, bool wrap_line = false) {
    if (text.empty()) return;
    if (!wrap_line) {
      WriteWord(text);
      return;
    }
    bool first_piece = true;
    // A piece without words still ends the line before it, so two line feeds in a row give an
    // empty line, while SkipEmpty folds a run of blanks between words into one.
    for (const string_view piece : StrSplit(text, ByAnyChar("\n\r"))) {
      if (!first_piece) EndLine();
      first_piece = false;
      for (const string_view word : StrSplit(piece, ByAnyChar(" \t"), SkipEmpty())) {
        WriteWord(word);
      }
    }
  }

  void EndLine() {
    out_ << '\n';
    line_len_ = 0;
  }

 private:
  void WriteWord(string_view word) {
    // The test leaves out the blank that would precede the word. At line_len_ 76 a 3-letter word
    // gives 79, stays, and with its blank fills the line to 80; a 4-letter one gives 80 and moves
    // down. The first word of a line is never moved, so an overlong word runs past the limit.
    if (line_len_ != 0 && line_len_ + word.size() >= max_line_len_) EndLine();
    if (line_len_ == 0) {
      // first_line_ is cleared by the first word written, not by EndLine. The 4 and 2 that
      // FlagHelp passes thus put its first line at column 4 and later ones at 6.
      line_len_ = first_line_ ? min_line_len_ : min_line_len_ + wrapped_line_indent_;
      first_line_ = false;
      out_ << std::string(line_len_, ' ');
    } else {
      out_ << ' ';
      ++line_len_;
    }
    out_ << word;
    line_len_ += word.size();
  }

  std::ostream& out_;
  const size_t max_line_len_;
  const size_t min_line_len_;
  const size_t wrapped_line_indent_;
  size_t line_len_ = 0;
  bool first_line_ = true;
};

bool IsStringFlag(const CommandLineFlag& flag) {
  return flag.KVTx_TypeId() == base_internal::FastTypeId<std::string>();
}

// The part of a file name up to and including its last separator.
std::string PackageOf(string_view filename) {
  // Both separators count. "a/b/one.cc" gives "a/b/", and a bare "wrap.cc" gives an empty package,
  // which the map in FlagsHelpImpl sorts first.
  const size_t slash = filename.find_last_of("/\\");
  return slash == string_view::npos ? std::string() : std::string(filename.substr(0, slash + 1));
}

}  // namespace

void SetFlagsHelpMode(HelpMode mode) {
  MutexLock lock(HelpAttributesMutex());
  help_mode = mode;
}

HelpMode GetFlagsHelpMode() {
  MutexLock lock(HelpAttributesMutex());
  return help_mode;
}

void SetFlagsHelpFormat(HelpFormat format) {
  MutexLock lock(HelpAttributesMutex());
  help_format = format;
}

HelpFormat GetFlagsHelpFormat() {
  MutexLock lock(HelpAttributesMutex());
  return help_format;
}

void SetFlagsHelpMatchSubstr(string_view substr) {
  MutexLock lock(HelpAttributesMutex());
  if (match_substr == nullptr) {
    match_substr = new std::string(substr);
  } else {
    match_substr->assign(substr.data(), substr.size());
  }
}

std::string GetFlagsHelpMatchSubstr() {
  MutexLock lock(HelpAttributesMutex());
  // Returns a copy made under the lock; a reference would be read after the lock is released,
  // while a setter may be changing the string.
  return match_substr != nullptr ? *match_substr : std::string();
}

// Each request writes only the attributes it concerns and leaves the others as earlier requests
// set them: helpxml followed by helpfull ends with mode kHelpAll and the format still
// kXmlDocument. The last request decides the mode.
bool DeduceUsageFlags(string_view name, string_view value) {
  if (name.starts_with("help")) {
    if (name == "help") {
      if (value.empty()) {
        SetFlagsHelpMode(HelpMode::kHelpMain);
      } else {
        SetFlagsHelpMode(HelpMode::kHelpMatching);
        SetFlagsHelpMatchSubstr(value);
      }
    } else if (name == "helpmatch") {
      SetFlagsHelpMode(HelpMode::kHelpMatching);
      SetFlagsHelpMatchSubstr(value);
    } else if (name == "helpon") {
      SetFlagsHelpMode(HelpMode::kHelpMatching);
      // The slash and dot pin the match to a whole base name: "bar" becomes "/bar.", which occurs
      // in "src/bar.cc" but not in "src/foobar.cc".
      SetFlagsHelpMatchSubstr(std::string("/").append(value).append("."));
    } else if (name == "helpxml") {
      SetFlagsHelpMode(HelpMode::kHelpMatching);
      SetFlagsHelpMatchSubstr(value);
      SetFlagsHelpFormat(HelpFormat::kXmlDocument);
    } else if (name == "helpfull") {
      SetFlagsHelpMode(HelpMode::kHelpAll);
    } else if (name == "helpshort") {
      SetFlagsHelpMode(HelpMode::kHelpShort);
    } else if (name == "helppackage") {
      SetFlagsHelpMode(HelpMode::kHelpPackage);
    } else {
      return false;
    }
    return true;
  }
  if (name == "version") {
    SetFlagsHelpMode(HelpMode::kShowVersion);
    return true;
  }
  if (name == "only_check_args") {
    SetFlagsHelpMode(HelpMode::kCheckArgsOnly);
    return true;
  }
  return false;
}

HelpMode HandleUsageFlags(std::ostream& out, string_view program_usage_message) {
  // Read once, so that the mode acted on here and the mode returned agree even if another thread
  // sets a new one meanwhile.
  const HelpMode mode = GetFlagsHelpMode();
  switch (mode) {
  case HelpMode::kNoHelp:
  case HelpMode::kCheckArgsOnly:
    break;
  case HelpMode::kHelpMain:
    FlagsHelpImpl(out, GetUsageConfig().help_filter, GetFlagsHelpFormat(), program_usage_message);
    break;
  case HelpMode::kHelpShort:
    FlagsHelpImpl(out, GetUsageConfig().helpshort_filter, GetFlagsHelpFormat(),
                  program_usage_message);
    break;
  case HelpMode::kHelpPackage:
    FlagsHelpImpl(out, GetUsageConfig().helppackage_filter, GetFlagsHelpFormat(),
                  program_usage_message);
    break;
  case HelpMode::kHelpAll:
    FlagsHelp(out, "", GetFlagsHelpFormat(), program_usage_message);
    break;
  case HelpMode::kHelpMatching: {
    const std::string substr = GetFlagsHelpMatchSubstr();
    // A matching request follows the chosen format only when its text is empty, which is how
    // helpxml without a value gets its XML document.
    if (substr.empty()) {
      FlagsHelp(out, "", GetFlagsHelpFormat(), program_usage_message);
    } else {
      // A matching request prints text even when it came as --helpxml=<text>.
      const FlagFilter filter = [&substr](const CommandLineFlag& flag) {
        return Contains(flag.Name(), substr) || Contains(flag.Filename(), substr) ||
               Contains(flag.Help(), substr);
      };
      FlagsHelpImpl(out, filter, HelpFormat::kText, program_usage_message);
    }
    break;
  }
  case HelpMode::kShowVersion:
    if (const auto version_text = GetUsageConfig().version_text) out << version_text();
    break;
  }
  return mode;
}

void MaybeExit(HelpMode mode) {
  switch (mode) {
  case HelpMode::kNoHelp:
    return;
  case HelpMode::kShowVersion:
  case HelpMode::kCheckArgsOnly:
    std::exit(0);
  default:
    std::exit(1);
  }
}

void FlagsHelp(std::ostream& out, string_view filter, HelpFormat format,
               string_view program_usage_message) {
  const std::string wanted(filter);
  const FlagKindFilter filename_filter = [&wanted](string_view filename) {
    return Contains(filename, wanted);
  };
  FlagsHelpImpl(out, filename_filter, format, program_usage_message);
}

void FlagsHelpImpl(std::ostream& out, const FlagKindFilter& filename_filter, HelpFormat format,
                   string_view program_usage_message) {
  // This lambda always makes a non-empty FlagFilter, so an empty filename_filter ends in "No flags
  // matched." and not in a listing of everything. Testing it first also avoids the
  // std::bad_function_call that calling it would throw.
  const FlagFilter filter = [&filename_filter](const CommandLineFlag& flag) {
    return filename_filter && filename_filter(flag.Filename());
  };
  FlagsHelpImpl(out, filter, format, program_usage_message);
}

void FlagsHelpImpl(std::ostream& out, const FlagFilter& filter, HelpFormat format,
                   string_view program_usage_message) {
  const std::string program = ShortProgramInvocationName();
  if (format == HelpFormat::kXmlDocument) {
    out << "<?xml version=\"1.0\"?>\n"
        << "<!-- This output should be used with care. We do not report type names for flags "
           "with user defined types -->\n"
        << "<!-- Prefer flag only_check_args for validating flag inputs -->\n"
        << "<AllFlags>\n"
        << XMLElement{"program", program} << '\n'
        << XMLElement{"usage", program_usage_message} << '\n';
  } else {
    out << program << ": " << program_usage_message << "\n\n";
  }

  // Package, then file, then the file's flags.
  std::map<std::string, std::map<std::string, std::vector<const CommandLineFlag*>>> matching;
  // Filters may look at the registry themselves, so they run after the visit, not inside it.
  std::vector<const CommandLineFlag*> registered;
  ForEachFlag([&registered](CommandLineFlag& flag) { registered.push_back(&flag); });
  const std::string stripped_help(kStrippedFlagHelp);
  for (const CommandLineFlag* flag : registered) {
    // Retired and stripped flags are dropped before the filter runs, so a filter never sees them
    // and cannot bring them back.
    if (flag->IsRetired() || flag->Help() == stripped_help) continue;
    if (filter && !filter(*flag)) continue;
    std::string filename = flag->Filename();
    // The package must be taken while filename still holds its text, since the next line moves
    // from it.
    std::string package = PackageOf(filename);
    matching[std::move(package)][std::move(filename)].push_back(flag);
  }

  bool first_package = true;
  for (auto& [package, files] : matching) {
    // Each flag's help ends its own line, so these two line feeds leave two empty lines between
    // packages, and the single one below leaves one between files.
    if (format == HelpFormat::kText && !first_package) out << "\n\n";
    first_package = false;
    bool first_file = true;
    for (auto& [filename, flags] : files) {
      if (format == HelpFormat::kText) {
        if (!first_file) out << '\n';
        out << "  Flags from " << filename << ":\n";
      }
      first_file = false;
      std::sort(flags.begin(), flags.end(), [](const CommandLineFlag* a, const CommandLineFlag* b) {
        return a->Name() < b->Name();
      });
      for (const CommandLineFlag* flag : flags) FlagHelp(out, *flag, format);
    }
  }

  if (format == HelpFormat::kXmlDocument) {
    out << "</AllFlags>\n";
    return;
  }
  FlagHelpPrettyPrinter printer(80, 0, 0, out);
  // After a match, the EndLine below leaves an empty line before the trailer; without one it ends
  // the "No flags matched." line and the trailer follows directly. An empty filter never prints
  // that text, even with no flag registered.
  if (filter && matching.empty()) {
    printer.Write("No flags matched.", true);
  }
  printer.EndLine();
  printer.Write(kTrailer, true);
  printer.EndLine();
}

void FlagHelp(std::ostream& out, const CommandLineFlag& flag, HelpFormat format) {
  if (format == HelpFormat::kXmlDocument) {
    const std::string filename = flag.Filename();
    const std::string help = flag.Help();
    const std::string default_value = flag.DefaultValue();
    const std::string current_value = flag.CurrentValue();
    const std::string type = TypenameForHelp(flag);
    out << "<flag>" << XMLElement{"file", filename} << XMLElement{"name", flag.Name()}
        << XMLElement{"meaning", help} << XMLElement{"default", default_value}
        << XMLElement{"current", current_value} << XMLElement{"type", type} << "</flag>\n";
    return;
  }
  FlagHelpPrettyPrinter printer(80, 4, 2, out);
  // Written unwrapped, the name, type and values each count as one word: "default: a b;" moves to
  // the next line whole and is never broken at its blanks. Only the help text, with its brackets
  // and semicolon, is split.
  printer.Write(std::string("--").append(flag.Name()));
  printer.Write(std::string("(").append(flag.Help()).append(");"), true);
  if (!flag.IsCorexFlag() && !flag.IsRetired()) {
    printer.Write(std::string("type: ").append(TypenameForHelp(flag)).append(";"));
  }
  std::string default_value = flag.DefaultValue();
  std::string current_value = flag.CurrentValue();
  // Compares the printed values, not whether the flag was ever set: a flag set back to its default
  // shows no "currently:".
  const bool modified = default_value != current_value;
  if (IsStringFlag(flag)) {
    default_value = "\"" + default_value + "\"";
    current_value = "\"" + current_value + "\"";
  }
  printer.Write("default: " + default_value + ";");
  if (modified) printer.Write("currently: " + current_value + ";");
  printer.EndLine();
}

// The names give a width, not the C++ spelling: int reads as int32 and short as int16. A type
// without an entry here, such as float, takes its name from the flag itself.
std::string TypenameForHelp(const CommandLineFlag& flag) {
  using base_internal::FastTypeId;
  const base_internal::FastTypeIdType id = flag.KVTx_TypeId();
  if (id == FastTypeId<bool>()) return "bool";
  if (id == FastTypeId<signed char>()) return "int8";
  if (id == FastTypeId<unsigned char>()) return "uint8";
  if (id == FastTypeId<short>()) return "int16";
  if (id == FastTypeId<unsigned short>()) return "uint16";
  if (id == FastTypeId<int>()) return "int32";
  if (id == FastTypeId<unsigned int>()) return "uint32";
  if (id == FastTypeId<long long>()) return "int64";
  if (id == FastTypeId<unsigned long long>()) return "uint64";
  if (id == FastTypeId<double>()) return "double";
  if (id == FastTypeId<std::string>()) return "string";
  return std::string(flag.TypeName());
}

}  // namespace flags_internal
}  // namespace KVTx_corex
