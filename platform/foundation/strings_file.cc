/*
 * Turns the text of a strings file into a map, or into a single error. The whole text is checked
 * for UTF-8 first, so the parser can work byte by byte and copy multi-byte characters through
 * unread. The parser moves one cursor forward; its steps return false once a reason is recorded,
 * and parse turns that reason into the error.
 */
#include "platform/foundation/strings_file.h"

#include "platform/foundation/file_io.h"

namespace platform::foundation {
namespace {

// Works on a view, so the text must outlive the parser. One object serves one parse, since the
// cursor and the recorded reason are not reset.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<StringsTable> parse(std::optional<Error>* error) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    StringsTable table;
    while (true) {
      if (!skipSpace()) return failed(error);
      // The text may end only here, between entries; an end inside an entry fails on the missing
      // token or ';'.
      if (pos_ == text_.size()) return table;
      std::string key, value;
      if (!token(key)) return failed(error);
      if (!skipSpace()) return failed(error);
      if (peek() == '=') {
        ++pos_;
        if (!skipSpace() || !token(value) || !skipSpace()) return failed(error);
      } else {
        value = key;
      }
      if (peek() != ';') {
        fail("expected ';'");
        return failed(error);
      }
      ++pos_;
      // Replaces the value of a repeated key; insert would keep the first one.
      table.insert_or_assign(std::move(key), std::move(value));
    }
  }

 private:
  // Gives NUL at the end of the text. Callers compare the result with '=', ';' and '"', so the end
  // matches none of them and needs no check of its own.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // Keeps the first reason and counts lines only now, so a good file pays nothing for it. With
  // "\n\n= \"x\";" the cursor stands at 2, two newlines lie before it, and the line is 3.
  bool fail(const char* reason) {
    if (reason_ == nullptr) {
      reason_ = reason;
      line_ = 1;
      for (size_t i = 0; i < pos_ && i < text_.size(); ++i) line_ += text_[i] == '\n';
    }
    return false;
  }

  // Call it only after fail() has run: a null reason_ must not be appended to a string.
  std::nullopt_t failed(std::optional<Error>* error) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = "line " + std::to_string(line_) + ": " + reason_;
    SetError(error, Error(kStringsFileErrorDomain, 1, std::move(info)));
    return std::nullopt;
  }

  // White space and comments; false for an unterminated comment.
  bool skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        const size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end;
      } else if (text_.substr(pos_, 2) == "/*") {
        const size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
  }

  bool token(std::string& out) {
    if (peek() == '"') return quoted(out);
    const size_t start = pos_;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
    if (pos_ == start) return fail("expected a string");
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  bool hex4(uint32_t& unit) {
    // The cursor is never past the end here, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return fail("truncated \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail("bad \\u escape");
      }
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which unicodeEscape ensures. 0xE9
  // takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool unicodeEscape(std::string& out) {
    uint32_t unit;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate");
      pos_ += 2;
      uint32_t low;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, unit);
    return true;
  }

  bool quoted(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
      // Copies whole runs up to the next quote or backslash. Bytes of multi-byte characters are
      // all 0x80 or above, so neither can match inside one. Newlines are taken as they are.
      const size_t stop = text_.find_first_of("\"\\", pos_);
      if (stop == std::string_view::npos) return fail("unterminated string");
      out.append(text_.substr(pos_, stop - pos_));
      pos_ = stop + 1;
      if (text_[stop] == '"') return true;
      if (pos_ == text_.size()) return fail("unterminated string");
      const char c = text_[pos_++];
      switch (c) {
      case '"':
      case '\'':
      case '\\':
        out.push_back(c);
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '0':
        out.push_back('\0');
        break;
      case 'u':
        if (!unicodeEscape(out)) return false;
        break;
      default:
        // Steps back onto the unknown character, so that a newline after the backslash is not
        // counted into the reported line.
        --pos_;
        return fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  const char* reason_ = nullptr;
  int line_ = 0;
};

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
size_t InvalidUtf8At(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int n;
    uint32_t min, cp;
    if ((b & 0xE0) == 0xC0) {
      // min is the smallest code point that needs this many bytes; a smaller result is an overlong
      // form, as C0 80, which decodes to 0.
      n = 1, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = b & 0x07;
    } else {
      return i;
    }
    if (s.size() - i <= static_cast<size_t>(n)) return i;
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    // ED A0 80 decodes to 0xD800 and F4 90 80 80 to 0x110000; both are refused, at the index of
    // their lead byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += static_cast<size_t>(n) + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<StringsTable> ParseStringsFile(std::string_view text, std::optional<Error>* error) {
  if (const size_t bad = InvalidUtf8At(text); bad != std::string_view::npos) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = "not UTF-8 at byte " + std::to_string(bad);
    SetError(error, Error(kStringsFileErrorDomain, 1, std::move(info)));
    return std::nullopt;
  }
  return Parser(text).parse(error);
}

std::optional<StringsTable> ReadStringsFile(const std::filesystem::path& path,
                                            std::optional<Error>* error) {
  auto text = ReadFileAtMost(path, kMaxStringsFileSize, error);
  if (!text) return std::nullopt;
  // The table owns its strings, so nothing returned points into the local text.
  return ParseStringsFile(*text, error);
}

}  // namespace platform::foundation
