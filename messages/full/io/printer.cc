#include "messages/full/io/printer.h"

#include "corelib/base/call_once.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/str_format.h"
#include "messages/check_failure.h"

#include <algorithm>
#include <cstdlib>

namespace KVTx_proto2 {
namespace io {
namespace {

bool CodegenTraceFromEnvironment() {
  static KVTx_corex::once_flag once;
  static bool enabled = false;
  KVTx_corex::call_once(once, [] { enabled = std::getenv("KVT_CODEGEN_TRACE") != nullptr; });
  return enabled;
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view StripLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

Printer::ValueView TextValue(std::string_view text) {
  Printer::ValueView value;
  value.text = text;
  return value;
}

std::string Quoted(std::string_view text) {
  return "\"" + KVTx_corex::CHexEscape(text) + "\"";
}

}  // namespace

Printer::Printer(ZeroCopyOutputStream* output) : Printer(output, Options()) {}

Printer::Printer(ZeroCopyOutputStream* output, Options options) : sink_(output), options_(options) {
  if (!options_.enable_codegen_trace.has_value()) {
    options_.enable_codegen_trace = CodegenTraceFromEnvironment();
  }
}

Printer::Printer(ZeroCopyOutputStream* output, char variable_delimiter,
                 AnnotationCollector* annotation_collector)
    : Printer(output, [&] {
        Options options;
        options.variable_delimiter = variable_delimiter;
        options.annotation_collector = annotation_collector;
        return options;
      }()) {}

void Printer::Fail(const PrintOptions& options, std::string_view message) {
  if (!options.checks_are_debug_only) internal::FatalLog(__FILE_NAME__, __LINE__, message);
}

bool Printer::ValidateIndexLookupInBounds(size_t index, size_t next_free, size_t arg_count,
                                          const PrintOptions& options) {
  const char d = options_.variable_delimiter;
  const int shown = static_cast<int>(index + 1);
  if (index >= arg_count) {
    return Validate(false, options,
                    KVTx_corex::StrFormat("annotation %c{%d%c is out of bounds", d, shown, d));
  }
  if (index > next_free) {
    return Validate(
        false, options,
        KVTx_corex::StrFormat(
            "annotation arg must be in correct order as given; expected %c{%d%c but got %c{%d%c", d,
            static_cast<int>(next_free + 1), d, d, shown, d));
  }
  return true;
}

KVTx_corex::Cleanup<KVTx_corex::AnyInvocable<void()>> Printer::WithDefs(std::span<const Sub> vars,
                                                                        bool allow_callbacks) {
  KVTx_corex::flat_hash_map<std::string_view, ValueView> values;
  KVTx_corex::flat_hash_map<std::string_view, const AnnotationRecord*> annotations;
  for (const Sub& var : vars) {
    KVTX_PROTO_CHECK(allow_callbacks || var.value_.AsCallback() == nullptr,
                     "callback arguments are not permitted in this position");
    const auto result = values.try_emplace(
        var.key_, ValueView{var.value_.text, var.value_.AsCallback(), var.value_.consume_after,
                            var.value_.consume_parens_if_empty});
    KVTX_PROTO_CHECK(result.second,
                     "repeated variable in Emit() or WithVars() call: \"" + var.key_ + "\"");
    if (var.annotation_.has_value()) annotations.try_emplace(var.key_, &*var.annotation_);
  }
  const bool has_annotations = !annotations.empty();
  var_lookups_.push_back(
      [values = std::move(values)](std::string_view name) -> std::optional<ValueView> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
      });
  if (has_annotations) {
    annotation_lookups_.push_back(
        [annotations = std::move(annotations)](std::string_view name) -> const AnnotationRecord* {
          const auto it = annotations.find(name);
          return it == annotations.end() ? nullptr : it->second;
        });
  }
  return KVTx_corex::Cleanup<KVTx_corex::AnyInvocable<void()>>([this, has_annotations] {
    var_lookups_.pop_back();
    if (has_annotations) annotation_lookups_.pop_back();
  });
}

void Printer::Emit(std::span<const Sub> vars, std::string_view format,
                   KVTx_corex::SourceLocation loc) {
  auto frame = WithDefs(vars, /*allow_callbacks=*/true);
  PrintOptions options;
  options.loc = loc;
  options.strip_raw_string_indentation = true;
  PrintImpl(format, {}, options);
}

void Printer::Print(const std::map<std::string, std::string>& vars, std::string_view format) {
  var_lookups_.push_back([&vars](std::string_view name) -> std::optional<ValueView> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return TextValue(it->second);
  });
  const auto pop = KVTx_corex::MakeCleanup([this] { var_lookups_.pop_back(); });
  PrintOptions options;
  options.checks_are_debug_only = true;
  options.use_substitution_map = true;
  options.allow_digit_substitutions = false;
  PrintImpl(format, {}, options);
}

std::string_view Printer::LookupVar(std::string_view name) {
  std::optional<ValueView> result;
  for (auto it = var_lookups_.rbegin(); it != var_lookups_.rend() && !result; ++it) {
    result = (*it)(name);
  }
  KVTX_PROTO_CHECK(result.has_value(), "could not find " + std::string(name));
  const std::string_view* view = result->callback == nullptr ? &result->text : nullptr;
  KVTX_PROTO_CHECK(view != nullptr,
                   "could not find " + std::string(name) + "; found callback instead");
  return *view;
}

void Printer::Outdent(KVTx_corex::SourceLocation loc) {
  PrintOptions options;
  options.checks_are_debug_only = true;
  if (indent_ < options_.spaces_per_indent) {
    std::string message = "Outdent() without matching Indent()";
    if (loc.line() != 0) {
      message += KVTx_corex::StrFormat(": %s:%d", loc.file_name(), static_cast<int>(loc.line()));
    }
    Validate(false, options, message);
    return;
  }
  indent_ -= options_.spaces_per_indent;
}

std::optional<std::pair<size_t, size_t>>
Printer::GetSubstitutionRange(std::string_view var, const PrintOptions& options) {
  const auto it = substitutions_.find(var);
  if (!Validate(it != substitutions_.end(), options,
                [&] { return "undefined variable in annotation: " + std::string(var); })) {
    return std::nullopt;
  }
  const auto [start, end] = it->second;
  if (!Validate(start <= end, options, [&] {
        return KVTx_corex::StrFormat("variable used for annotation used multiple times: %s "
                                     "(%d..%d)",
                                     std::string(var), static_cast<int>(start),
                                     static_cast<int>(end));
      })) {
    return std::nullopt;
  }
  return it->second;
}

void Printer::Annotate(std::string_view begin_var, std::string_view end_var,
                       std::string_view file_path, const std::vector<int>& path,
                       std::optional<AnnotationCollector::Semantic> semantic) {
  if (options_.annotation_collector == nullptr) return;
  PrintOptions options;
  options.checks_are_debug_only = true;
  const auto begin = GetSubstitutionRange(begin_var, options);
  const auto end = GetSubstitutionRange(end_var, options);
  if (!begin.has_value() || !end.has_value() || begin->first > end->second) return;
  options_.annotation_collector->AddAnnotation(begin->first, end->second, std::string(file_path),
                                               path, semantic);
}

void Printer::IndentIfAtStart() {
  if (!at_start_of_line_) return;
  static constexpr char kBlanks[] =
      "                                                                ";
  for (size_t left = indent_; left > 0;) {
    const size_t n = std::min(left, sizeof(kBlanks) - 1);
    sink_.Append(kBlanks, n);
    left -= n;
  }
  at_start_of_line_ = false;
}

void Printer::WritePendingIndent() {
  if (!at_start_of_line_) return;
  IndentIfAtStart();
  for (const std::string& name : line_start_variables_) {
    const auto it = substitutions_.find(name);
    if (it == substitutions_.end()) continue;
    it->second.first += indent_;
    it->second.second += indent_;
  }
}

void Printer::WriteRaw(const char* data, size_t size) {
  if (size == 0 || failed_) return;
  if (at_start_of_line_ && data[0] != '\n') {
    WritePendingIndent();
    failed_ = sink_.failed();
    if (failed_) return;
  }
  line_start_variables_.clear();
  if (paren_depth_to_omit_.empty()) {
    sink_.Append(data, size);
  } else {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '(') {
        ++paren_depth_;
        if (!paren_depth_to_omit_.empty() && paren_depth_to_omit_.back() == paren_depth_) {
          continue;
        }
      } else if (c == ')') {
        const bool omit =
            !paren_depth_to_omit_.empty() && paren_depth_to_omit_.back() == paren_depth_;
        if (omit) paren_depth_to_omit_.pop_back();
        if (paren_depth_ > 0) --paren_depth_;
        if (omit) continue;
      }
      sink_.Append(&c, 1);
    }
  }
  failed_ = sink_.failed();
}

void Printer::PrintCodegenTrace(std::optional<KVTx_corex::SourceLocation> loc) {
  if (!options_.enable_codegen_trace.value_or(false) || !loc.has_value()) return;
  if (!at_start_of_line_) {
    line_start_variables_.clear();
    sink_.Append("\n", 1);
    at_start_of_line_ = true;
  }
  const std::string line = KVTx_corex::StrFormat("%s @%s:%d\n", std::string(options_.comment_start),
                                                 loc->file_name(), static_cast<int>(loc->line()));
  WriteRaw(line.data(), line.size());
  at_start_of_line_ = true;
}

Printer::Format Printer::TokenizeFormat(std::string_view format, const PrintOptions& options) {
  Format result;
  const std::string_view original = format;
  size_t raw_indent = 0;
  if (options.strip_raw_string_indentation && !format.empty() && format[0] == '\n') {
    std::string_view rest = format.substr(1);
    size_t first_directive = std::string_view::npos;
    while (!rest.empty()) {
      if (rest[0] == '#') {
        if (first_directive == std::string_view::npos) {
          first_directive = static_cast<size_t>(rest.data() - format.data());
        }
        const size_t newline = rest.find('\n');
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        continue;
      }
      const size_t text = rest.find_first_not_of(' ');
      if (text != std::string_view::npos && rest[text] == '\n') {
        rest = rest.substr(text + 1);
        continue;
      }
      break;
    }
    const size_t text = rest.find_first_not_of(" \n");
    if (text != std::string_view::npos) {
      raw_indent = rest.find_first_not_of(' ');
      result.is_raw_string = true;
      format = first_directive != std::string_view::npos ? format.substr(first_directive)
                                                         : rest.substr(raw_indent);
    }
  }
  // A directive must begin a line of its own.
  if (!at_start_of_line_ && !format.empty() && format[0] == '#') format = original;

  const char delimiter = options_.variable_delimiter;
  bool first_line = true;
  for (size_t start = 0; start <= format.size();) {
    size_t end = format.find('\n', start);
    if (end == std::string_view::npos) end = format.size();
    std::string_view line = format.substr(start, end - start);
    start = end + 1;
    const bool is_first = first_line;
    first_line = false;
    if (result.is_raw_string) {
      const size_t comment = line.find(options_.ignored_comment_start);
      if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
        bool blank = true;
        for (char c : line) blank = blank && IsAsciiSpace(c);
        if (blank) continue;
      }
    }
    Format::Line& out = result.lines.emplace_back();
    out.indent = 0;
    if (!is_first) {
      const std::string_view stripped = StripLeadingBlanks(line);
      const size_t blanks = line.size() - stripped.size();
      out.indent = blanks > raw_indent ? blanks - raw_indent : 0;
      line = stripped;
    }
    size_t consumed = 0;
    bool is_var = false;
    size_t piece_start = 0;
    while (true) {
      const size_t next = line.find(delimiter, piece_start);
      const size_t piece_end = next == std::string_view::npos ? line.size() : next;
      const std::string_view piece = line.substr(piece_start, piece_end - piece_start);
      if (!is_var && !out.chunks.empty() && out.chunks.back().is_var &&
          (out.chunks.back().text == "_start" || out.chunks.back().text == "_end")) {
        // "_start$name$": the range form's name joins its chunk, delimiter included.
        std::string_view& joined = out.chunks.back().text;
        joined = std::string_view(joined.data(), joined.size() + 1 + piece.size());
        consumed += 1 + piece.size();
      } else {
        if (is_var || !piece.empty()) out.chunks.push_back({piece, is_var});
        consumed += piece.size() + (is_var ? 2 : 0);
        is_var = !is_var;
      }
      if (next == std::string_view::npos) break;
      piece_start = next + 1;
    }
    if (consumed != line.size()) {
      Validate(false, options,
               out.chunks.empty()
                   ? std::string("wrong number of variable delimiters")
                   : KVTx_corex::StrFormat("unclosed variable name: `%s`",
                                           KVTx_corex::CHexEscape(out.chunks.back().text)));
    }
    while (!out.chunks.empty() && !out.chunks.back().is_var && out.chunks.back().text.empty()) {
      out.chunks.pop_back();
    }
  }
  if (result.is_raw_string) {
    while (!result.lines.empty() && result.lines.back().chunks.empty()) result.lines.pop_back();
  }
  return result;
}

void Printer::PrintImpl(std::string_view format, std::span<const std::string> args,
                        const PrintOptions& options) {
  const size_t original_indent = indent_;
  line_start_variables_.clear();
  if (options.use_substitution_map) substitutions_.clear();
  const Format fmt = TokenizeFormat(format, options);
  PrintCodegenTrace(options.loc);

  const char delimiter = options_.variable_delimiter;
  AnnotationCollector* const collector = options_.annotation_collector;
  size_t next_arg = 0;
  struct OpenAnnotation {
    size_t start;
    std::string payload;
  };
  std::vector<OpenAnnotation> open_annotations;
  std::vector<std::pair<std::string_view, size_t>> open_ranges;
  bool suppress_newline = false;
  for (size_t i = 0; i < fmt.lines.size(); ++i) {
    const Format::Line& line = fmt.lines[i];
    if (i > 0) {
      const bool joined = suppress_newline || (fmt.is_raw_string && at_start_of_line_ &&
                                               !fmt.lines[i - 1].chunks.empty());
      if (!joined) {
        line_start_variables_.clear();
        sink_.Append("\n", 1);
        at_start_of_line_ = true;
      }
    }
    suppress_newline = false;
    indent_ = original_indent + line.indent;

    for (size_t j = 0; j < line.chunks.size(); ++j) {
      const Format::Chunk& chunk = line.chunks[j];
      if (!chunk.is_var) {
        WriteRaw(chunk.text.data(), chunk.text.size());
        continue;
      }
      std::string_view var = chunk.text;
      if (var.empty()) {
        WriteRaw(&delimiter, 1);
        continue;
      }
      if (substitution_listener_) {
        substitution_listener_(var, options.loc.value_or(KVTx_corex::SourceLocation()));
      }

      if (options.use_curly_brace_substitutions && var[0] == '{') {
        if (!Validate(var.size() == 2, options, "expected single-digit variable")) continue;
        if (!Validate(var[1] >= '0' && var[1] <= '9', options, "expected digit after {")) continue;
        const size_t index = static_cast<size_t>(var[1] - '1');
        if (!ValidateIndexLookupInBounds(index, next_arg, args.size(), options)) continue;
        if (index == next_arg) ++next_arg;
        WritePendingIndent();
        open_annotations.push_back({offset(), args[index]});
        continue;
      }
      if (options.use_curly_brace_substitutions && var[0] == '}') {
        if (!Validate(!open_annotations.empty(), options, "unexpected end of annotation")) continue;
        if (collector != nullptr) {
          collector->AddRawAnnotation({open_annotations.back().start, offset()},
                                      open_annotations.back().payload);
        }
        open_annotations.pop_back();
        continue;
      }

      std::string_view prefix, suffix;
      if (options.strip_spaces_around_vars) {
        size_t lead = 0;
        while (lead < var.size() && IsAsciiSpace(var[lead])) ++lead;
        size_t trail = var.size();
        while (trail > lead && IsAsciiSpace(var[trail - 1])) --trail;
        prefix = var.substr(0, lead);
        suffix = var.substr(trail);
        var = var.substr(lead, trail - lead);
      }
      if (!Validate(!var.empty(), options, "unexpected empty variable")) continue;

      const bool is_start = var.size() >= 7 && var.starts_with("_start$");
      const bool is_end = !is_start && var.size() >= 5 && var.starts_with("_end$");
      if (is_start) var.remove_prefix(7);
      if (is_end) var.remove_prefix(5);
      if (options.use_annotation_frames && is_start) {
        WritePendingIndent();
        open_ranges.emplace_back(var, offset());
        if (j + 1 < line.chunks.size() && !line.chunks[j + 1].is_var) {
          const std::string_view next = StripLeadingBlanks(line.chunks[j + 1].text);
          WriteRaw(next.data(), next.size());
          ++j;
        }
        continue;
      }
      if (options.use_annotation_frames && is_end) {
        std::pair<std::string_view, size_t> opened("", 0);
        if (!open_ranges.empty()) {
          opened = open_ranges.back();
          open_ranges.pop_back();
        }
        if (line.chunks.size() == 1) suppress_newline = true;
        if (!Validate(!opened.first.empty() && opened.first == var, options, [&] {
              return KVTx_corex::StrFormat("_start and _end variables must match, but got %s "
                                           "and %s, respectively",
                                           std::string(opened.first), std::string(var));
            })) {
          continue;
        }
        const AnnotationRecord* record = nullptr;
        for (auto it = annotation_lookups_.rbegin(); it != annotation_lookups_.rend() && !record;
             ++it) {
          record = (*it)(var);
        }
        if (!Validate(record != nullptr, options,
                      [&] { return "undefined annotation variable: " + Quoted(var); })) {
          continue;
        }
        if (collector != nullptr) {
          collector->AddAnnotation(opened.second, offset(), record->file_path, record->path,
                                   record->semantic);
        }
        continue;
      }

      std::optional<ValueView> value;
      const AnnotationRecord* record = nullptr;
      if (options.allow_digit_substitutions && var[0] >= '0' && var[0] <= '9') {
        if (!Validate(var.size() == 1, options, "expected single-digit variable")) continue;
        const size_t index = static_cast<size_t>(var[0] - '1');
        if (!ValidateIndexLookupInBounds(index, next_arg, args.size(), options)) continue;
        if (index == next_arg) ++next_arg;
        value = TextValue(args[index]);
      } else {
        for (auto it = var_lookups_.rbegin(); it != var_lookups_.rend() && !value; ++it) {
          value = (*it)(var);
        }
        if (options.use_annotation_frames) {
          for (auto it = annotation_lookups_.rbegin(); it != annotation_lookups_.rend() && !record;
               ++it) {
            record = (*it)(var);
          }
        }
      }
      if (!Validate(value.has_value(), options,
                    [&] { return "undefined variable: " + Quoted(var); })) {
        continue;
      }

      size_t range_start = offset();
      size_t range_end = range_start;
      if (const Callback* fnc = value->AsCallback()) {
        if (!Validate(prefix.empty() && suffix.empty(), options,
                      "substitution that resolves to callback cannot contain whitespace")) {
          continue;
        }
        range_start = offset();
        KVTX_PROTO_CHECK((*fnc)(), "recursive call encountered while evaluating \"" +
                                       std::string(var) + "\"");
        range_end = offset();
      } else if (value->text.empty()) {
        if (at_start_of_line_) line_start_variables_.emplace_back(var);
        range_start = range_end = offset();
      } else {
        WriteRaw(prefix.data(), prefix.size());
        if (value->text[0] != '\n') WritePendingIndent();
        range_start = offset();
        WriteRaw(value->text.data(), value->text.size());
        range_end = offset();
        WriteRaw(suffix.data(), suffix.size());
      }

      if (range_start == range_end && value->consume_parens_if_empty) {
        paren_depth_to_omit_.push_back(paren_depth_ + 1);
      }
      if (!value->consume_after.empty() && j + 1 < line.chunks.size() &&
          !line.chunks[j + 1].is_var) {
        std::string_view next = line.chunks[j + 1].text;
        if (!next.empty() && value->consume_after.find(next[0]) != std::string_view::npos) {
          next.remove_prefix(1);
        }
        WriteRaw(next.data(), next.size());
        ++j;
      }
      if (record != nullptr && collector != nullptr) {
        collector->AddAnnotation(range_start, range_end, record->file_path, record->path,
                                 record->semantic);
      }
      if (options.use_substitution_map) {
        const auto [it, inserted] =
            substitutions_.try_emplace(std::string(var), range_start, range_end);
        if (!inserted) it->second = {1, 0};  // used twice: no longer an anchor
      }
    }
  }

  Validate(next_arg == args.size(), options, [&] { return "unused args: " + std::string(format); });
  Validate(open_annotations.empty(), options, [&] {
    return KVTx_corex::StrFormat("annotation range was not closed; expected %c}%c: %s", delimiter,
                                 delimiter, std::string(format));
  });
  if (fmt.is_raw_string && !at_start_of_line_) {
    sink_.Append("\n", 1);
    at_start_of_line_ = true;
  }
  indent_ = original_indent;
}

}  // namespace io
}  // namespace KVTx_proto2
