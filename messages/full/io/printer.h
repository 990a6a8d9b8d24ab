#pragma once

// io::Printer writes indented text (generated source, report lines) to a zero-copy output
// stream. A format names variables between two delimiter characters ("$name$"); their values
// come from a stack of frames, innermost first. Multi-line formats keep their relative
// indentation, formats written as raw literals (starting with a newline) lose their common
// indentation, and substituted ranges can be reported to an annotation collector.
//
// Format errors are fatal for Emit and ignored by the variable-map Print, Annotate and Outdent.
// Not thread-safe: one thread at a time per printer.

#include "corelib/base/source_location.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/functional/any_invocable.h"
#include "corelib/functional/cleanup.h"
#include "messages/full/io/tokenizer.h"
#include "messages/io/zero_copy_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_proto2 {
namespace io {

// Receives the output ranges tied to source elements.
class AnnotationCollector {
 public:
  // What the annotated code does with the element it names.
  enum Semantic { NONE = 0, SET = 1, ALIAS = 2 };

  virtual ~AnnotationCollector() = default;
  // [begin_offset, end_offset) of the output belongs to the element at `path` of `file_path`.
  virtual void AddAnnotation(size_t begin_offset, size_t end_offset, const std::string& file_path,
                             const std::vector<int>& path, std::optional<Semantic> semantic) = 0;
  // A range with a payload of the caller's own; dropped unless overridden.
  virtual void AddRawAnnotation(std::pair<size_t, size_t> range, const std::string& payload) {
    (void)range;
    (void)payload;
  }
};

class Printer {
 public:
  struct Options {
    char variable_delimiter = '$';
    AnnotationCollector* annotation_collector = nullptr;  // borrowed
    std::string_view comment_start = "//";
    // In raw-literal formats, text from here to the end of its line is dropped.
    std::string_view ignored_comment_start = "//~";
    size_t spaces_per_indent = 2;
    // Unset: on when the environment variable KVT_CODEGEN_TRACE is set (read once per process).
    std::optional<bool> enable_codegen_trace;
  };

  struct AnnotationRecord {
    std::vector<int> path;
    std::string file_path;
    std::optional<AnnotationCollector::Semantic> semantic;
  };

  // A callback value: false when it was called again while running.
  using Callback = std::function<bool()>;

  // A variable's value: owned text or a callback (kOwned), or a view of one (frames' answers).
  template <bool kOwned>
  struct ValueImpl {
    using Text = std::conditional_t<kOwned, std::string, std::string_view>;
    using CallbackSlot = std::conditional_t<kOwned, Callback, const Callback*>;

    Text text;
    CallbackSlot callback{};
    // One of these characters right after the substitution is swallowed.
    Text consume_after;
    // An empty substitution drops the next parenthesis pair opened after it.
    bool consume_parens_if_empty = false;

    const Callback* AsCallback() const {
      if constexpr (kOwned) {
        return callback ? &callback : nullptr;
      } else {
        return callback;
      }
    }
  };
  using ValueView = ValueImpl<false>;

  // One variable of an Emit call.
  class Sub {
   public:
    template <typename Value>
    Sub(std::string key, Value&& value) : key_(std::move(key)) {
      using V = std::remove_cvref_t<Value>;
      if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        value_.text = std::string(std::string_view(value));
      } else if constexpr (std::is_integral_v<V>) {
        value_.text = std::to_string(value);
      } else {
        static_assert(std::is_invocable_v<V&>, "a value is text, an integer or a callback");
        value_.callback = GuardReentry(std::forward<Value>(value));
      }
    }

    Sub AnnotatedAs(AnnotationRecord record) && {
      annotation_ = std::move(record);
      return std::move(*this);
    }
    Sub WithSuffix(std::string consume_after) && {
      value_.consume_after = std::move(consume_after);
      return std::move(*this);
    }
    Sub ConditionalFunctionCall() && {
      value_.consume_parens_if_empty = true;
      return std::move(*this);
    }

    const std::string& key() const { return key_; }

   private:
    friend class Printer;

    // The printer refuses a callback that runs inside itself; the flag is shared by copies.
    template <typename F>
    static Callback GuardReentry(F&& f) {
      return [f = std::forward<F>(f), running = std::make_shared<bool>(false)]() mutable {
        if (*running) return false;
        *running = true;
        f();
        *running = false;
        return true;
      };
    }

    std::string key_;
    ValueImpl<true> value_;
    std::optional<AnnotationRecord> annotation_;
  };

  explicit Printer(ZeroCopyOutputStream* output);
  Printer(ZeroCopyOutputStream* output, Options options);
  Printer(ZeroCopyOutputStream* output, char variable_delimiter,
          AnnotationCollector* annotation_collector = nullptr);
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Prints `format` with `vars` as the innermost frame; callbacks allowed.
  void Emit(std::span<const Sub> vars, std::string_view format,
            KVTx_corex::SourceLocation loc = KVTx_corex::SourceLocation::current());
  void Emit(std::initializer_list<Sub> vars, std::string_view format,
            KVTx_corex::SourceLocation loc = KVTx_corex::SourceLocation::current()) {
    Emit(std::span<const Sub>(vars.begin(), vars.size()), format, loc);
  }
  void Emit(std::string_view format,
            KVTx_corex::SourceLocation loc = KVTx_corex::SourceLocation::current()) {
    Emit(std::span<const Sub>(), format, loc);
  }

  // Prints `format` with `vars` as the innermost frame; format errors are ignored, and every
  // substitution's range is kept for Annotate.
  void Print(const std::map<std::string, std::string>& vars, std::string_view format);

  // Pushes `vars` as a frame (and their annotations as another) until the result is destroyed.
  // A key given twice, or a callback where callbacks are not allowed, ends the process.
  KVTx_corex::Cleanup<KVTx_corex::AnyInvocable<void()>> WithDefs(std::span<const Sub> vars,
                                                                 bool allow_callbacks);

  // The text of a variable; a missing or callback variable ends the process.
  std::string_view LookupVar(std::string_view name);

  void Indent() { indent_ += options_.spaces_per_indent; }
  // Below one step of indentation, nothing changes.
  void Outdent(KVTx_corex::SourceLocation loc = KVTx_corex::SourceLocation::current());

  // Annotates from the start of `begin_var`'s last substitution to the end of `end_var`'s, as
  // recorded by the last variable-map Print.
  void Annotate(std::string_view begin_var, std::string_view end_var, std::string_view file_path,
                const std::vector<int>& path,
                std::optional<AnnotationCollector::Semantic> semantic = std::nullopt);

  // Text as is, but for the indentation at the start of a line.
  void WriteRaw(const char* data, size_t size);

  // Called with each variable's text as written and the call site.
  void SetSubstitutionListener(
      KVTx_corex::AnyInvocable<void(std::string_view, KVTx_corex::SourceLocation)> listener) {
    substitution_listener_ = std::move(listener);
  }

  // True once the stream refused to take more output.
  bool failed() const { return failed_; }

 private:
  struct PrintOptions {
    std::optional<KVTx_corex::SourceLocation> loc;
    bool checks_are_debug_only = false;
    bool use_substitution_map = false;
    bool use_curly_brace_substitutions = false;
    bool allow_digit_substitutions = true;
    bool strip_spaces_around_vars = true;
    bool strip_raw_string_indentation = false;
    bool use_annotation_frames = true;
  };

  struct Format {
    struct Chunk {
      std::string_view text;
      bool is_var;
    };
    struct Line {
      std::vector<Chunk> chunks;
      size_t indent;
    };
    std::vector<Line> lines;
    bool is_raw_string = false;
  };

  using VarLookup = std::function<std::optional<ValueView>(std::string_view)>;
  using AnnotationLookup = std::function<const AnnotationRecord*(std::string_view)>;

  void PrintImpl(std::string_view format, std::span<const std::string> args,
                 const PrintOptions& options);
  Format TokenizeFormat(std::string_view format, const PrintOptions& options);
  std::optional<std::pair<size_t, size_t>> GetSubstitutionRange(std::string_view var,
                                                                const PrintOptions& options);
  // True when `condition` holds; else a fatal entry unless the call's checks are debug-only.
  // `message` is text, or a callable making it only on failure.
  template <typename Message>
  bool Validate(bool condition, const PrintOptions& options, Message&& message) {
    if (condition) return true;
    if constexpr (std::is_invocable_v<Message>) {
      Fail(options, message());
    } else {
      Fail(options, message);
    }
    return false;
  }
  void Fail(const PrintOptions& options, std::string_view message);
  bool ValidateIndexLookupInBounds(size_t index, size_t next_free, size_t arg_count,
                                   const PrintOptions& options);
  void IndentIfAtStart();
  // The line's indentation, then the ranges of empty substitutions made before it move past it.
  void WritePendingIndent();
  void PrintCodegenTrace(std::optional<KVTx_corex::SourceLocation> loc);
  size_t offset() const { return static_cast<size_t>(sink_.bytes_written()); }

  zc_sink_internal::ZeroCopyStreamByteSink sink_;
  Options options_;
  size_t indent_ = 0;
  bool at_start_of_line_ = true;
  bool failed_ = false;
  size_t paren_depth_ = 0;
  std::vector<size_t> paren_depth_to_omit_;
  std::vector<VarLookup> var_lookups_;
  std::vector<AnnotationLookup> annotation_lookups_;
  KVTx_corex::AnyInvocable<void(std::string_view, KVTx_corex::SourceLocation)>
      substitution_listener_;
  KVTx_corex::flat_hash_map<std::string, std::pair<size_t, size_t>> substitutions_;
  std::vector<std::string> line_start_variables_;
};

}  // namespace io
}  // namespace KVTx_proto2
