#pragma once

// Splits text read through a zero-copy input stream into identifiers, integers, floats, quoted
// strings and one-character symbols, skipping comments. It never stops at bad input: every
// problem goes to the error collector with its zero-based line and column, and the token is
// kept as far as it got. One thread at a time; the static conversions are pure.
//
// Columns count a tab as reaching the next multiple of 8. A NUL byte reads as the end of input
// inside strings and comments.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {
namespace io {

class ZeroCopyInputStream;
class ZeroCopyOutputStream;

// Where errors of the tokenizer and of the text parser go. A subclass overrides RecordError or
// AddError (and optionally a warning method); one that overrides neither ends the process at its
// first error.
class ErrorCollector {
 public:
  ErrorCollector() = default;
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;
  virtual ~ErrorCollector();

  virtual void RecordError(int line, int column, std::string_view message);
  virtual void RecordWarning(int line, int column, std::string_view message);
  virtual void AddError(int line, int column, const std::string& message);
  virtual void AddWarning(int line, int column, const std::string& message);
};

class Tokenizer {
 public:
  enum TokenType {
    TYPE_START = 0,
    TYPE_END = 1,
    TYPE_IDENTIFIER = 2,
    TYPE_INTEGER = 3,
    TYPE_FLOAT = 4,
    TYPE_STRING = 5,
    TYPE_SYMBOL = 6,
    TYPE_WHITESPACE = 7,
    TYPE_NEWLINE = 8,
  };

  struct Token {
    TokenType type = TYPE_START;
    // The token's characters exactly as in the input, quotes and escapes included.
    std::string text;
    int line = 0;
    int column = 0;
    int end_column = 0;
  };

  enum CommentStyle { CPP_COMMENT_STYLE = 0, SH_COMMENT_STYLE = 1 };

  // Both borrowed; error_collector must not be null. Reads no token yet.
  Tokenizer(ZeroCopyInputStream* input, ErrorCollector* error_collector);
  // Hands the unread part of the current block back to the stream.
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  const Token& current() const { return current_; }
  const Token& previous() const { return previous_; }

  // Reads the next token; false (with a TYPE_END token) at the end of input.
  bool Next();
  // Like Next, also sorting the comments before the next token into the one trailing the
  // previous token, detached ones and the one leading the next token (each may be null).
  bool NextWithComments(std::string* prev_trailing_comments,
                        std::vector<std::string>* detached_comments,
                        std::string* next_leading_comments);

  void set_allow_f_after_float(bool value) { allow_f_after_float_ = value; }
  void set_comment_style(CommentStyle style) { comment_style_ = style; }
  void set_require_space_after_number(bool value) { require_space_after_number_ = value; }
  void set_allow_multiline_strings(bool value) { allow_multiline_strings_ = value; }
  bool report_whitespace() const { return report_whitespace_; }
  // Turning whitespace off turns newlines off too.
  void set_report_whitespace(bool value) {
    report_whitespace_ = value;
    report_newlines_ &= value;
  }
  bool report_newlines() const { return report_newlines_; }
  // Turning newlines on turns whitespace on too.
  void set_report_newlines(bool value) {
    report_newlines_ = value;
    report_whitespace_ |= value;
  }

  // Integer token text in base 10, 8 (leading 0) or 16 (0x); false when a character is not a
  // digit of the base or the value exceeds max_value.
  static bool ParseInteger(const std::string& text, uint64_t max_value, uint64_t* output);
  // Float token text; the value whatever the success (0 when nothing reads).
  static double ParseFloat(const std::string& text);
  // True only when the whole text (an "f" suffix and an empty exponent allowed) reads and it
  // does not begin with "-".
  static bool TryParseFloat(const std::string& text, double* output);
  // Decodes a string token (its quotes and escapes) and appends the bytes.
  static void ParseStringAppend(const std::string& text, std::string* output);
  static void ParseString(const std::string& text, std::string* output) {
    output->clear();
    ParseStringAppend(text, output);
  }
  static bool IsIdentifier(const std::string& text);

 private:
  friend class CommentCollector;

  void NextChar();
  void Refresh();
  void RecordTo(std::string* target);
  void StopRecording();
  void StartToken();
  void EndToken();
  void AddError(const std::string& message);

  bool TryConsumeWhitespace();
  bool TryConsumeNewline();
  bool TryConsume(char c);
  template <typename Pred>
  bool TryConsumeOne();
  template <typename Pred>
  void ConsumeZeroOrMore();
  template <typename Pred>
  void ConsumeOneOrMore(const char* error);

  enum NextCommentStatus { LINE_COMMENT, BLOCK_COMMENT, SLASH_NOT_COMMENT, NO_COMMENT };
  NextCommentStatus TryConsumeCommentStart();
  void ConsumeLineComment(std::string* content);
  void ConsumeBlockComment(std::string* content);
  TokenType ConsumeNumber(bool started_with_zero, bool started_with_dot);
  void ConsumeString(char delimiter);

  Token current_;
  Token previous_;
  ZeroCopyInputStream* input_;
  ErrorCollector* error_collector_;
  char current_char_ = 0;
  const char* buffer_ = nullptr;
  int buffer_size_ = 0;
  int buffer_pos_ = 0;
  bool read_error_ = false;
  int line_ = 0;
  int column_ = 0;
  std::string* record_target_ = nullptr;
  int record_start_ = -1;
  bool allow_f_after_float_ = false;
  CommentStyle comment_style_ = CPP_COMMENT_STYLE;
  bool require_space_after_number_ = true;
  bool allow_multiline_strings_ = false;
  bool report_whitespace_ = false;
  bool report_newlines_ = false;
};

namespace zc_sink_internal {

// Appends bytes to a zero-copy output stream; after the stream fails, further bytes are dropped
// and failed() says so. The destructor hands the unfilled end of the last block back.
class ZeroCopyStreamByteSink {
 public:
  explicit ZeroCopyStreamByteSink(ZeroCopyOutputStream* stream) : stream_(stream) {}
  ~ZeroCopyStreamByteSink();
  ZeroCopyStreamByteSink(const ZeroCopyStreamByteSink&) = delete;
  ZeroCopyStreamByteSink& operator=(const ZeroCopyStreamByteSink&) = delete;

  void Append(const char* bytes, size_t n);
  uint64_t bytes_written() const { return bytes_written_; }
  bool failed() const { return failed_; }

 private:
  ZeroCopyOutputStream* stream_;
  char* buffer_ = nullptr;
  size_t buffer_size_ = 0;
  uint64_t bytes_written_ = 0;
  bool failed_ = false;
};

}  // namespace zc_sink_internal
}  // namespace io
}  // namespace KVTx_proto2
