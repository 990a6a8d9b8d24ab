/*
 * Cuts a stream of characters into tokens with their positions, sorts the comments between them,
 * and turns token text into numbers and strings. Next and NextWithComments look at one current
 * character and advance through the consume helpers to NextChar, which calls Refresh when a block
 * runs out. Token and comment text is gathered by recording a range of the block, so recording
 * must be started and stopped around the characters wanted. Scanning reports malformed literals
 * but keeps their raw text, and the Parse functions decode it later. A small sink that writes
 * bytes into an output stream's blocks closes the file.
 */
#include "messages/full/io/tokenizer.h"

#include "messages/check_failure.h"
#include "messages/full/io/strtod.h"
#include "messages/io/zero_copy_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KVTx_proto2 {
namespace io {

namespace {

// Character classes, each a type so that the consume helpers inline the test.
struct Letter {
  // The underscore counts as a letter, so an identifier may begin with it.
  static bool In(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
};
struct Digit {
  static bool In(char c) { return c >= '0' && c <= '9'; }
};
struct Alphanumeric {
  static bool In(char c) { return Letter::In(c) || Digit::In(c); }
};
struct OctalDigit {
  static bool In(char c) { return c >= '0' && c <= '7'; }
};
struct HexDigit {
  static bool In(char c) {
    return Digit::In(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
};
struct Whitespace {
  static bool In(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
};
struct WhitespaceNoNewline {
  static bool In(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
};
struct Unprintable {
  // NUL is excluded here, and callers that care test for it separately. Where char is signed,
  // bytes from 0x80 up are negative and fail the second comparison.
  static bool In(char c) { return c < ' ' && c > '\0'; }
};
struct Escape {
  // strchr also finds the terminating NUL of its string, so '\0' has to be ruled out explicitly.
  static bool In(char c) { return std::strchr("abfnrtv\\?'\"", c) != nullptr && c != '\0'; }
};

// Value of a digit in any base up to 36; 36 for anything that is no digit at all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 36 is above each base used here, so ParseInteger's test of digit against base rejects such
  // characters without a separate check.
  return 36;
}

char TranslateEscape(char c) {
  switch (c) {
  case 'a':
    return '\a';
  case 'b':
    return '\b';
  case 'f':
    return '\f';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  case 'v':
    return '\v';
  case '\\':
    return '\\';
  case '?':
    return '?';
  case '\'':
    return '\'';
  case '"':
    return '"';
  default:
    return '?';
  }
}

// UTF-16 writes code points above 0xFFFF as a head value followed by a trail value; the two ranges
// do not overlap.
bool IsHeadSurrogate(uint64_t code) {
  return code >= 0xD800 && code < 0xDC00;
}
bool IsTrailSurrogate(uint64_t code) {
  return code >= 0xDC00 && code < 0xE000;
}

// Writes one to four bytes, the first marking the length and the others carrying six bits each.
// For example 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(uint64_t code, std::string* output) {
  char bytes[4];
  int length;
  if (code <= 0x7F) {
    bytes[0] = static_cast<char>(code);
    length = 1;
  } else if (code <= 0x7FF) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    length = 2;
  } else if (code <= 0xFFFF) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    length = 3;
  } else if (code <= 0x10FFFF) {
    bytes[0] = static_cast<char>(0xF0 | (code >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    length = 4;
  } else {
    // Not a code point: keep the escape readable rather than invent bytes.
    char text[24];
    // Two characters, at most sixteen hex digits and the NUL make 19, which fits the buffer.
    std::snprintf(text, sizeof(text), "\\U%08llx", static_cast<unsigned long long>(code));
    output->append(text);
    return;
  }
  output->append(bytes, length);
}

// `count` characters after `ptr`, each weighted by 16 per place; false when the text is shorter.
bool ReadHexCharacters(const char* ptr, const char* end, int count, uint64_t* code) {
  // The length is checked before reading, so a short text leaves *code untouched. "00e9" with a
  // count of 4 gives 233.
  if (end - ptr < count) return false;
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value * 16 + DigitValue(ptr[i]);
  *code = value;
  return true;
}

// `ptr` is at the `u` or `U` of an escape. On success *next is just past the escape (and past a
// trail surrogate escape that completes a head surrogate).
bool ReadUnicodeEscape(const char* ptr, const char* end, uint64_t* code, const char** next) {
  const int count = *ptr == 'u' ? 4 : 8;
  if (!ReadHexCharacters(ptr + 1, end, count, code)) return false;
  ptr += 1 + count;
  // A second escape takes six characters, the backslash, the u and four digits. With d83d followed
  // by de00 the sum is 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. If the second is no trail
  // surrogate, ptr stays put and that escape is decoded by itself later.
  if (IsHeadSurrogate(*code) && end - ptr >= 6 && ptr[0] == '\\' && ptr[1] == 'u') {
    uint64_t trail;
    if (ReadHexCharacters(ptr + 2, end, 4, &trail) && IsTrailSurrogate(trail)) {
      *code = 0x10000 + ((*code - 0xD800) << 10) + (trail - 0xDC00);
      ptr += 6;
    }
  }
  *next = ptr;
  return true;
}

}  // namespace

ErrorCollector::~ErrorCollector() = default;

// The tokenizer calls the Record functions, which forward to the Add functions by default. A
// collector may therefore override either one of a pair.
void ErrorCollector::RecordError(int line, int column, std::string_view message) {
  AddError(line, column, std::string(message));
}

void ErrorCollector::RecordWarning(int line, int column, std::string_view message) {
  AddWarning(line, column, std::string(message));
}

// Reached when a collector overrides neither error function; an error must not vanish silently.
void ErrorCollector::AddError(int, int, const std::string&) {
  internal::FatalLog(__FILE_NAME__, __LINE__, "AddError or RecordError must be implemented.");
}

// Warnings may be ignored, so unlike errors they have an empty default.
void ErrorCollector::AddWarning(int, int, const std::string&) {}

// ---------------------------------------------------------------------------------------------
// Reading characters

Tokenizer::Tokenizer(ZeroCopyInputStream* input, ErrorCollector* error_collector)
    : input_(input), error_collector_(error_collector) {
  KVTX_PROTO_CHECK(error_collector != nullptr, "a tokenizer needs an error collector");
  // Loads the first block, so that current_char_ is meaningful before the first token is asked
  // for.
  Refresh();
}

Tokenizer::~Tokenizer() {
  // The current character has been looked at but not consumed, so it goes back too. The stream is
  // left just after the last consumed character.
  if (buffer_size_ > buffer_pos_) input_->BackUp(buffer_size_ - buffer_pos_);
}

// The position depends on the character being left, so it is updated before the buffer moves on.
void Tokenizer::NextChar() {
  if (current_char_ == '\n') {
    ++line_;
    column_ = 0;
  } else if (current_char_ == '\t') {
    // Moves to the next multiple of eight: column 3 goes to 8, and column 8 goes to 16.
    column_ += 8 - (column_ % 8);
  } else {
    ++column_;
  }
  ++buffer_pos_;
  if (buffer_pos_ < buffer_size_) {
    current_char_ = buffer_[buffer_pos_];
  } else {
    Refresh();
  }
}

void Tokenizer::Refresh() {
  // Once the stream has ended it is not asked again. The NUL then stands for the end, and
  // read_error_ tells it from a NUL byte in the text.
  if (read_error_) {
    current_char_ = '\0';
    return;
  }
  // Recording continues across blocks: keep what this block held before it goes.
  if (record_target_ != nullptr) {
    if (record_start_ < buffer_size_) {
      record_target_->append(buffer_ + record_start_, buffer_size_ - record_start_);
    }
    // The recorded text goes on at the first byte of the block about to be loaded.
    record_start_ = 0;
  }
  const void* data = nullptr;
  buffer_ = nullptr;
  buffer_pos_ = 0;
  do {
    // A stream may hand out empty blocks, so the loop asks until it gets a character or the stream
    // ends.
    if (!input_->Next(&data, &buffer_size_)) {
      buffer_size_ = 0;
      read_error_ = true;
      current_char_ = '\0';
      return;
    }
  } while (buffer_size_ == 0);
  buffer_ = static_cast<const char*>(data);
  current_char_ = buffer_[0];
}

// Only the offset is noted here. Characters are copied in one piece when recording stops or the
// block is replaced, and there is room for one target at a time.
void Tokenizer::RecordTo(std::string* target) {
  record_target_ = target;
  record_start_ = buffer_pos_;
}

void Tokenizer::StopRecording() {
  // At the end of input both offsets are 0 and buffer_ is null, so this test also keeps the null
  // pointer out of the append.
  if (buffer_pos_ != record_start_) {
    record_target_->append(buffer_ + record_start_, buffer_pos_ - record_start_);
  }
  record_target_ = nullptr;
  record_start_ = -1;
}

// The text is recorded straight into current_.text, which is therefore incomplete until EndToken.
// TYPE_START is a placeholder that the caller replaces.
void Tokenizer::StartToken() {
  current_.type = TYPE_START;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
  RecordTo(&current_.text);
}

void Tokenizer::EndToken() {
  StopRecording();
  current_.end_column = column_;
}

// Reports at the reading position, which may lie well past the start of the token.
void Tokenizer::AddError(const std::string& message) {
  error_collector_->RecordError(line_, column_, message);
}

bool Tokenizer::TryConsume(char c) {
  if (current_char_ != c || read_error_) return false;
  NextChar();
  return true;
}

template <typename Pred>
bool Tokenizer::TryConsumeOne() {
  if (read_error_ || !Pred::In(current_char_)) return false;
  NextChar();
  return true;
}

template <typename Pred>
void Tokenizer::ConsumeZeroOrMore() {
  while (!read_error_ && Pred::In(current_char_)) NextChar();
}

template <typename Pred>
void Tokenizer::ConsumeOneOrMore(const char* error) {
  if (read_error_ || !Pred::In(current_char_)) {
    // Nothing is consumed on failure, so the offending character is left for the next token.
    AddError(error);
  } else {
    do {
      NextChar();
    } while (!read_error_ && Pred::In(current_char_));
  }
}

// ---------------------------------------------------------------------------------------------
// Tokens

bool Tokenizer::TryConsumeWhitespace() {
  // The newline stays unread here so that TryConsumeNewline can make a token of it.
  if (report_newlines_) {
    if (TryConsumeOne<WhitespaceNoNewline>()) {
      ConsumeZeroOrMore<WhitespaceNoNewline>();
      current_.type = TYPE_WHITESPACE;
      return true;
    }
    return false;
  }
  if (TryConsumeOne<Whitespace>()) {
    ConsumeZeroOrMore<Whitespace>();
    current_.type = TYPE_WHITESPACE;
    // The blanks are consumed in either case; false merely tells Next that there is nothing to
    // return and that it should scan on.
    return report_whitespace_;
  }
  return false;
}

bool Tokenizer::TryConsumeNewline() {
  if (!report_whitespace_ || !report_newlines_) return false;
  if (TryConsume('\n')) {
    current_.type = TYPE_NEWLINE;
    return true;
  }
  return false;
}

Tokenizer::NextCommentStatus Tokenizer::TryConsumeCommentStart() {
  if (comment_style_ == CPP_COMMENT_STYLE && TryConsume('/')) {
    if (TryConsume('/')) return LINE_COMMENT;
    if (TryConsume('*')) return BLOCK_COMMENT;
    // A lone slash is a symbol; it is complete already, so make its token here.
    current_.type = TYPE_SYMBOL;
    // The slash was consumed while nothing was recording, so the text is set by hand and the
    // column steps back by one.
    current_.text = "/";
    current_.line = line_;
    current_.column = column_ - 1;
    current_.end_column = column_;
    return SLASH_NOT_COMMENT;
  }
  if (comment_style_ == SH_COMMENT_STYLE && TryConsume('#')) return LINE_COMMENT;
  return NO_COMMENT;
}

// Returns true with the next token in current_, or false at the end. Input that yields no token,
// such as comments and control characters, restarts the loop.
bool Tokenizer::Next() {
  previous_ = current_;
  while (!read_error_) {
    // Started before the blanks because they may themselves be a token. If they are not reported,
    // the StartToken below overwrites what was recorded.
    StartToken();
    const bool report_token = TryConsumeWhitespace() || TryConsumeNewline();
    EndToken();
    if (report_token) return true;

    switch (TryConsumeCommentStart()) {
    case LINE_COMMENT:
      ConsumeLineComment(nullptr);
      continue;
    case BLOCK_COMMENT:
      ConsumeBlockComment(nullptr);
      continue;
    case SLASH_NOT_COMMENT:
      return true;
    case NO_COMMENT:
      break;
    }
    // The blanks may have run to the end of the input, and then no token follows.
    if (read_error_) break;

    if (Unprintable::In(current_char_) || current_char_ == '\0') {
      AddError("Invalid control characters encountered in text.");
      NextChar();
      while (!read_error_ && (Unprintable::In(current_char_) || current_char_ == '\0')) NextChar();
      continue;
    }

    StartToken();
    // The tests go from specific to general. '0' comes before the other digits because it may open
    // a hex or octal number, and whatever is left becomes a one-character symbol.
    if (TryConsumeOne<Letter>()) {
      ConsumeZeroOrMore<Alphanumeric>();
      current_.type = TYPE_IDENTIFIER;
    } else if (TryConsume('0')) {
      current_.type = ConsumeNumber(true, false);
    } else if (TryConsume('.')) {
      if (TryConsumeOne<Digit>()) {
        // In "foo.5" the identifier ends at column 3 and the point starts there, so a space is
        // demanded. The float token is produced all the same.
        if (previous_.type == TYPE_IDENTIFIER && current_.line == previous_.line &&
            current_.column == previous_.end_column) {
          error_collector_->RecordError(current_.line, current_.column,
                                        "Need space between identifier and decimal point.");
        }
        current_.type = ConsumeNumber(false, true);
      } else {
        current_.type = TYPE_SYMBOL;
      }
    } else if (TryConsumeOne<Digit>()) {
      current_.type = ConsumeNumber(false, false);
    } else if (TryConsume('"')) {
      ConsumeString('"');
      current_.type = TYPE_STRING;
    } else if (TryConsume('\'')) {
      ConsumeString('\'');
      current_.type = TYPE_STRING;
    } else {
      // The cast matters where char is signed, since such bytes would compare as negative. Each
      // byte becomes its own symbol, so a two-byte character gives two errors and two tokens.
      if (static_cast<unsigned char>(current_char_) >= 0x80) {
        char message[48];
        std::snprintf(message, sizeof(message), "Interpreting non ascii codepoint %d.",
                      static_cast<unsigned char>(current_char_));
        error_collector_->RecordError(line_, column_, message);
      }
      NextChar();
      current_.type = TYPE_SYMBOL;
    }
    EndToken();
    return true;
  }

  // The end token is empty and sits at the final position. Further calls skip the loop and produce
  // it again.
  current_.type = TYPE_END;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
  current_.end_column = column_;
  return false;
}

// The first character has already been consumed by Next, and the flags say whether it was a zero
// or a point. The result is float after a point, an exponent or an accepted f suffix, and integer
// otherwise.
Tokenizer::TokenType Tokenizer::ConsumeNumber(bool started_with_zero, bool started_with_dot) {
  bool is_float = false;
  if (started_with_zero && (TryConsume('x') || TryConsume('X'))) {
    ConsumeOneOrMore<HexDigit>("\"0x\" must be followed by hex digits.");
  } else if (started_with_zero && !read_error_ && Digit::In(current_char_)) {
    ConsumeZeroOrMore<OctalDigit>();
    // In "089" no octal digit follows the zero. The error is reported once and the remaining
    // digits are swallowed, so the text stays one token.
    if (!read_error_ && Digit::In(current_char_)) {
      AddError("Numbers starting with leading zero must be in octal.");
      ConsumeZeroOrMore<Digit>();
    }
  } else {
    if (started_with_dot) {
      is_float = true;
      ConsumeZeroOrMore<Digit>();
    } else {
      ConsumeZeroOrMore<Digit>();
      if (TryConsume('.')) {
        is_float = true;
        ConsumeZeroOrMore<Digit>();
      }
    }
    if (TryConsume('e') || TryConsume('E')) {
      is_float = true;
      // At most one sign is accepted, and it may be missing.
      if (!TryConsume('-')) TryConsume('+');
      ConsumeOneOrMore<Digit>("\"e\" must be followed by exponent.");
    }
    if (allow_f_after_float_ && (TryConsume('f') || TryConsume('F'))) is_float = true;
  }

  if (!read_error_ && Letter::In(current_char_)) {
    // The letters are not consumed: "12abc" gives the number 12 and then the identifier abc, with
    // or without the error.
    if (require_space_after_number_) AddError("Need space between number and identifier.");
  } else if (!read_error_ && current_char_ == '.') {
    // A decimal integer would have taken the point itself, so a number that is not a float here
    // must be hex or octal.
    AddError(is_float ? "Already saw decimal point or exponent; can't have another one."
                      : "Hex and octal numbers must be integers.");
  }
  return is_float ? TYPE_FLOAT : TYPE_INTEGER;
}

// The opening quote is already consumed. Escapes are checked here but not decoded, and a bad one
// is reported without ending the string.
void Tokenizer::ConsumeString(char delimiter) {
  while (true) {
    switch (current_char_) {
    case '\0':
      AddError("Unexpected end of string.");
      return;
    case '\n':
      if (!allow_multiline_strings_) {
        // The newline stays unread, so scanning resumes on the following line and one missing
        // quote does not swallow the rest of the text.
        AddError("Multiline strings are not allowed. Did you miss a \"?.");
        return;
      }
      NextChar();
      break;
    case '\\': {
      NextChar();
      if (TryConsumeOne<Escape>() || TryConsumeOne<OctalDigit>()) {
        // Decoded later; further octal digits pass as ordinary characters.
      } else if (TryConsume('x') || TryConsume('X')) {
        if (!TryConsumeOne<HexDigit>()) AddError("Expected hex digits for escape sequence.");
      } else if (TryConsume('u')) {
        // The chain stops at the first character that does not fit and leaves it unread. A quote
        // right after too few digits therefore still closes the string.
        if (!TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
            !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>()) {
          AddError("Expected four hex digits for \\u escape sequence.");
        }
      } else if (TryConsume('U')) {
        // Code points end at 0x10ffff: the first three digits are fixed.
        if (!TryConsume('0') || !TryConsume('0') || !(TryConsume('0') || TryConsume('1')) ||
            !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
            !TryConsumeOne<HexDigit>() || !TryConsumeOne<HexDigit>() ||
            !TryConsumeOne<HexDigit>()) {
          AddError("Expected eight hex digits up to 10ffff for \\U escape sequence");
        }
      } else {
        AddError("Invalid escape sequence in string literal.");
      }
      break;
    }
    default:
      // The delimiter is known only at run time and so cannot be a case label.
      if (current_char_ == delimiter) {
        NextChar();
        return;
      }
      NextChar();
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Comments

void Tokenizer::ConsumeLineComment(std::string* content) {
  if (content != nullptr) RecordTo(content);
  while (current_char_ != '\0' && current_char_ != '\n') NextChar();
  // The newline belongs to the comment and is part of the recorded content, which keeps
  // consecutive line comments apart in a shared buffer.
  TryConsume('\n');
  if (content != nullptr) StopRecording();
}

void Tokenizer::ConsumeBlockComment(std::string* content) {
  const int start_line = line_;
  // The two opening characters are already consumed. The position is kept for the second message
  // when the comment is not closed.
  const int start_column = column_ - 2;
  if (content != nullptr) RecordTo(content);
  while (true) {
    while (current_char_ != '\0' && current_char_ != '*' && current_char_ != '/' &&
           current_char_ != '\n') {
      NextChar();
    }
    if (TryConsume('\n')) {
      // Recording pauses after the newline, so the line break is kept while the decoration of the
      // next line is skipped.
      if (content != nullptr) StopRecording();
      // The next line's indentation and leading "*" are decoration, not content.
      ConsumeZeroOrMore<WhitespaceNoNewline>();
      if (TryConsume('*')) {
        // A closing mark at the start of a line is met while recording is paused, so nothing has
        // to be cut off the content.
        if (TryConsume('/')) break;
      }
      if (content != nullptr) RecordTo(content);
    } else if (TryConsume('*') && TryConsume('/')) {
      if (content != nullptr) {
        StopRecording();
        // Both closing characters were recorded before they were recognised, so they are removed
        // again.
        content->erase(content->size() - 2);
      }
      break;
    } else if (TryConsume('/') && current_char_ == '*') {
      // The star stays unread because it may still be the first half of a closing mark.
      AddError("\"/*\" inside block comment.  Block comments cannot be nested.");
    } else if (current_char_ == '\0') {
      AddError("End-of-file inside block comment.");
      error_collector_->RecordError(start_line, start_column, "  Comment started here.");
      if (content != nullptr) StopRecording();
      break;
    }
  }
}

// Sorts the comments met by one NextWithComments call into trailing, detached and leading.
class CommentCollector {
 public:
  // Outputs are cleared at once so that no comment of an earlier call survives. A null pointer
  // means the caller does not want that kind.
  CommentCollector(std::string* prev_trailing_comments, std::vector<std::string>* detached_comments,
                   std::string* next_leading_comments)
      : prev_trailing_comments_(prev_trailing_comments), detached_comments_(detached_comments),
        next_leading_comments_(next_leading_comments) {
    if (prev_trailing_comments_ != nullptr) prev_trailing_comments_->clear();
    if (detached_comments_ != nullptr) detached_comments_->clear();
    if (next_leading_comments_ != nullptr) next_leading_comments_->clear();
  }
  ~CommentCollector() {
    // Whatever is still pending leads the next token.
    if (next_leading_comments_ != nullptr && has_comment_) {
      // Runs as NextWithComments returns, so the leading comment reaches the caller through the
      // destructor on each return path.
      comment_buffer_.swap(*next_leading_comments_);
    }
  }

  std::string* GetBufferForLineComment() {
    // Consecutive line comments share one buffer; a block comment before them stands alone.
    if (has_comment_ && !is_line_comment_) Flush();
    has_comment_ = true;
    is_line_comment_ = true;
    return &comment_buffer_;
  }
  std::string* GetBufferForBlockComment() {
    if (has_comment_) Flush();
    has_comment_ = true;
    is_line_comment_ = false;
    return &comment_buffer_;
  }
  // Finishes the pending comment. The first one flushed while attaching is still possible trails
  // the previous token; later ones are detached.
  void Flush() {
    if (!has_comment_) return;
    if (can_attach_to_prev_) {
      if (prev_trailing_comments_ != nullptr) prev_trailing_comments_->append(comment_buffer_);
      has_trailing_comment_ = true;
      can_attach_to_prev_ = false;
    } else if (detached_comments_ != nullptr) {
      detached_comments_->push_back(comment_buffer_);
    }
    comment_buffer_.clear();
    has_comment_ = false;
    ++num_comments_;
  }
  void DetachFromPrev() { can_attach_to_prev_ = false; }
  // A lone comment on the line of a token cannot both trail one token and lead the next:
  // treat it as detached.
  void MaybeDetachComment() {
    int count = num_comments_;
    if (has_comment_) ++count;
    // With two or more comments it is clear which belongs where, so just the single one needs
    // moving.
    if (count != 1) return;
    if (has_trailing_comment_ && prev_trailing_comments_ != nullptr) {
      if (detached_comments_ != nullptr) {
        // Inserted at the front, because the trailing comment stood before the detached ones.
        detached_comments_->insert(detached_comments_->begin(), *prev_trailing_comments_);
      }
      prev_trailing_comments_->clear();
    }
    Flush();
  }

 private:
  std::string* prev_trailing_comments_;
  std::vector<std::string>* detached_comments_;
  std::string* next_leading_comments_;
  std::string comment_buffer_;
  int num_comments_ = 0;
  bool has_trailing_comment_ = false;
  bool has_comment_ = false;
  bool is_line_comment_ = false;
  bool can_attach_to_prev_ = true;
};

bool Tokenizer::NextWithComments(std::string* prev_trailing_comments,
                                 std::vector<std::string>* detached_comments,
                                 std::string* next_leading_comments) {
  CommentCollector collector(prev_trailing_comments, detached_comments, next_leading_comments);
  int prev_line = line_;
  int trailing_comment_end_line = -1;

  if (current_.type == TYPE_START) {
    // A byte order mark is three bytes long and is accepted at the very start of the input. The
    // casts make the values comparable where char is signed.
    if (TryConsume(static_cast<char>(0xEF))) {
      if (!TryConsume(static_cast<char>(0xBB)) || !TryConsume(static_cast<char>(0xBF))) {
        AddError("Proto file starts with 0xEF but not UTF-8 BOM. "
                 "Only UTF-8 is accepted for proto file.");
        return false;
      }
    }
    // There is no token before the first one that a comment could trail.
    collector.DetachFromPrev();
    prev_line = -1;
  } else {
    ConsumeZeroOrMore<WhitespaceNoNewline>();
    switch (TryConsumeCommentStart()) {
    case LINE_COMMENT:
      // Taken before the comment is consumed, because consuming its newline advances line_. For a
      // block comment, which may span lines, it is taken afterwards.
      trailing_comment_end_line = line_;
      ConsumeLineComment(collector.GetBufferForLineComment());
      // Flushed at once so that a line comment on the next line does not join this one.
      collector.Flush();
      break;
    case BLOCK_COMMENT:
      ConsumeBlockComment(collector.GetBufferForBlockComment());
      trailing_comment_end_line = line_;
      ConsumeZeroOrMore<WhitespaceNoNewline>();
      collector.Flush();
      break;
    case SLASH_NOT_COMMENT:
      return true;
    case NO_COMMENT:
      // With another token on the same line there are no comments to sort. After a newline the
      // loop below may still find a comment that trails the previous token, provided an empty line
      // follows it.
      if (!TryConsume('\n')) return Next();
      break;
    }
  }

  while (true) {
    ConsumeZeroOrMore<WhitespaceNoNewline>();
    switch (TryConsumeCommentStart()) {
    case LINE_COMMENT:
      ConsumeLineComment(collector.GetBufferForLineComment());
      break;
    case BLOCK_COMMENT:
      ConsumeBlockComment(collector.GetBufferForBlockComment());
      ConsumeZeroOrMore<WhitespaceNoNewline>();
      // The rest of the line is taken here, or else its newline would look like an empty line and
      // detach the comment.
      TryConsume('\n');
      break;
    case SLASH_NOT_COMMENT:
      return true;
    case NO_COMMENT:
      if (TryConsume('\n')) {
        // An empty line ends the comment block above it.
        collector.Flush();
        collector.DetachFromPrev();
      } else {
        const bool result = Next();
        if (!result || current_.text == "}" || current_.text == "]" || current_.text == ")") {
          // A comment before a closing bracket leads nothing.
          collector.Flush();
        }
        if (result && (current_.line == prev_line || current_.line == trailing_comment_end_line)) {
          collector.MaybeDetachComment();
        }
        return result;
      }
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Conversions of token text

bool Tokenizer::ParseInteger(const std::string& text, uint64_t max_value, uint64_t* output) {
  // *output is written only on success. Empty text counts as 0, and the leading zero of an octal
  // number stays in since it adds nothing.
  const char* ptr = text.data();
  const char* const end = ptr + text.size();
  int base = 10;
  if (ptr != end && ptr[0] == '0') {
    if (end - ptr >= 2 && (ptr[1] == 'x' || ptr[1] == 'X')) {
      base = 16;
      ptr += 2;
    } else {
      base = 8;
    }
  }
  uint64_t result = 0;
  for (; ptr != end; ++ptr) {
    const int digit = DigitValue(*ptr);
    if (digit >= base) return false;
    // Tested before multiplying, so the product cannot wrap. In base 10, 1844674407370955161
    // followed by 5 just fits, while followed by 6 it is refused.
    if (result > (~uint64_t{0} - digit) / base) return false;
    result = result * base + digit;
  }
  if (result > max_value) return false;
  *output = result;
  return true;
}

bool Tokenizer::TryParseFloat(const std::string& text, double* output) {
  const char* const start = text.c_str();
  char* end = nullptr;
  *output = NoLocaleStrtod(start, &end);
  // The tokenizer lets "1e" and "1.5f" through; the reader stops before both.
  if (*end == 'e' || *end == 'E') {
    // The reader stops at an e without digits, so for "1e-" both the letter and the sign are
    // stepped over here.
    ++end;
    if (*end == '-' || *end == '+') ++end;
  }
  if (*end == 'f' || *end == 'F') ++end;
  // The whole text must be used up. A minus is refused because the tokenizer delivers it as a
  // symbol of its own. *output has been set even when this returns false.
  return end == start + text.size() && *start != '-';
}

double Tokenizer::ParseFloat(const std::string& text) {
  double result = 0;
  // The verdict is ignored, so text that is not fully a float yields the value of its readable
  // prefix.
  TryParseFloat(text, &result);
  return result;
}

void Tokenizer::ParseStringAppend(const std::string& text, std::string* output) {
  const size_t size = text.size();
  if (size == 0) return;
  // Adjacent literals append one after another; growing by the exact need
  // each time would copy the whole joined string per literal.
  const size_t needed = output->size() + size;
  if (output->capacity() < needed) {
    // Doubling keeps the total copying proportional to the final length when many literals are
    // joined.
    output->reserve(std::max(needed, 2 * output->capacity()));
  }
  // Steps over the opening quote; text[0] is consulted later to recognise the closing one.
  const char* ptr = text.data() + 1;
  const char* const end = text.data() + size;
  while (ptr < end) {
    const char c = *ptr;
    if (c == '\\' && ptr + 1 < end) {
      ++ptr;
      if (OctalDigit::In(*ptr)) {
        int code = DigitValue(*ptr);
        // At most three octal digits in total: \101 gives 1, 8, 65, which is the letter A. A
        // fourth digit is ordinary text.
        for (int i = 0; i < 2 && ptr + 1 < end && OctalDigit::In(ptr[1]); ++i) {
          ++ptr;
          code = code * 8 + DigitValue(*ptr);
        }
        output->push_back(static_cast<char>(code));
      } else if (*ptr == 'x' || *ptr == 'X') {
        int code = 0;
        for (int i = 0; i < 2 && ptr + 1 < end && HexDigit::In(ptr[1]); ++i) {
          ++ptr;
          code = code * 16 + DigitValue(*ptr);
        }
        output->push_back(static_cast<char>(code));
      } else if (*ptr == 'u' || *ptr == 'U') {
        uint64_t code;
        const char* next;
        if (ReadUnicodeEscape(ptr, end, &code, &next)) {
          AppendUtf8(code, output);
          // One less than the next position, because the loop steps forward once more at its end.
          ptr = next - 1;
        } else {
          // Too few characters for the escape: the letter is kept, and what follows is copied as
          // ordinary text.
          output->push_back(*ptr);
        }
      } else {
        output->push_back(TranslateEscape(*ptr));
      }
    } else if (c == text[0] && ptr == end - 1) {
      // The closing quote.
    } else {
      // The last character of an unterminated literal also ends up here, since it differs from the
      // opening quote.
      output->push_back(c);
    }
    ++ptr;
  }
}

bool Tokenizer::IsIdentifier(const std::string& text) {
  if (text.empty() || !Letter::In(text[0])) return false;
  for (char c : text) {
    if (!Alphanumeric::In(c)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

namespace zc_sink_internal {

ZeroCopyStreamByteSink::~ZeroCopyStreamByteSink() {
  // The unused end of the last block is handed back, so the stream's length matches what was
  // appended.
  if (buffer_size_ > 0) stream_->BackUp(static_cast<int>(buffer_size_));
}

void ZeroCopyStreamByteSink::Append(const char* bytes, size_t n) {
  // A failure is permanent and later calls do nothing. An empty append returns early so that it
  // does not request a block.
  if (n == 0 || failed_) return;
  while (true) {
    if (n <= buffer_size_) {
      std::memcpy(buffer_, bytes, n);
      buffer_ += n;
      buffer_size_ -= n;
      bytes_written_ += n;
      return;
    }
    // The block is filled to its end before another is requested: with 4 bytes free, an append of
    // 10 copies 4 here and carries 6 into the next block.
    if (buffer_size_ > 0) {
      std::memcpy(buffer_, bytes, buffer_size_);
      bytes += buffer_size_;
      n -= buffer_size_;
      bytes_written_ += buffer_size_;
    }
    void* data = nullptr;
    int size = 0;
    if (!stream_->Next(&data, &size)) {
      failed_ = true;
      buffer_ = nullptr;
      // Zero also tells the destructor that there is nothing to give back.
      buffer_size_ = 0;
      return;
    }
    buffer_ = static_cast<char*>(data);
    buffer_size_ = static_cast<size_t>(size);
  }
}

}  // namespace zc_sink_internal
}  // namespace io
}  // namespace KVTx_proto2
