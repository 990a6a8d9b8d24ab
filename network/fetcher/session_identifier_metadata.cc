/*
 * Writes metadata dictionaries as one line of JSON, reads such text back, and splits a stored
 * identifier into its UUID and metadata. ParseSessionIdentifier cuts the identifier at its
 * underscores and passes the rest to ParseMetadataJSON, which runs a recursive-descent parser over
 * it. A failure at any depth travels up as false and ends as nullopt, so no partly read dictionary
 * gets out. Writer and reader depend on each other: the identifier is cut at the first raw line
 * break, which the writer's escaping keeps out of the JSON.
 */
#include "network/fetcher/session_identifier_metadata.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kvt_session_identifier {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Bytes from 0x20 up, other than the quote and the backslash, are copied unchanged, so UTF-8
// sequences pass through whole.
void AppendString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        out += escaped;
      } else {
        out.push_back(c);
      }
    }
  }
  out.push_back('"');
}

void AppendValue(std::string& out, const Value& value) {
  switch (value.type()) {
  case Value::Type::kBool:
    out += *value.getIf<bool>() ? "true" : "false";
    break;
  case Value::Type::kInt:
    out += std::to_string(*value.getIf<int64_t>());
    break;
  case Value::Type::kUInt:
    out += std::to_string(*value.getIf<uint64_t>());
    break;
  case Value::Type::kDouble: {
    const double number = *value.getIf<double>();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
      out += "null";
      break;
    }
    char text[32];
    // Seventeen significant digits restore any double exactly; the longest results, such as
    // -1.7976931348623157e+308, fit well within 32 characters.
    std::snprintf(text, sizeof text, "%.17g", number);
    std::string written = text;
    // Keeps a whole double a double when read back.
    if (written.find_first_of(".eEn") == std::string::npos) written += ".0";
    out += written;
    break;
  }
  case Value::Type::kString:
    AppendString(out, *value.getIf<std::string>());
    break;
  case Value::Type::kArray: {
    out.push_back('[');
    bool first = true;
    for (const Value& element : *value.getIf<Array>()) {
      if (!first) out.push_back(',');
      first = false;
      AppendValue(out, element);
    }
    out.push_back(']');
    break;
  }
  case Value::Type::kDictionary:
    out += EncodeMetadataJSON(*value.getIf<Dictionary>());
    break;
  default:
    out += "null";
    break;
  }
}

// Reads one document from a borrowed text, which must outlive the parser. at_ moves forward and
// never past the end; parseObject, parseArray and parseString start on their opening character and
// stop just behind the closing one. After a false result the position and the out value mean
// nothing, and the callers give up.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Dictionary> document() {
    skipBlanks();
    Value value;
    // Requiring the brace first refuses documents such as [1] and guarantees that the value below
    // holds a Dictionary.
    if (peek() != '{' || !parseValue(0, &value)) return std::nullopt;
    skipBlanks();
    if (at_ != text_.size()) return std::nullopt;
    return *value.getIf<Dictionary>();
  }

 private:
  // The end of the text reads as a NUL character. A real NUL byte looks the same, but it matches
  // no token either, so both lead to failure.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool literal(std::string_view word) {
    // Near the end substr gives a shorter piece, which simply compares unequal.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool parseValue(int depth, Value* out) {
    skipBlanks();
    switch (peek()) {
    case '{':
      // depth counts the containers already open, 0 for the outermost. The 32nd nested one is
      // entered with depth 31 and accepted, the 33rd is refused, which bounds the recursion on
      // hostile text.
      return depth < kMaxMetadataDepth && parseObject(depth + 1, out);
    case '[':
      return depth < kMaxMetadataDepth && parseArray(depth + 1, out);
    case '"': {
      std::string text;
      if (!parseString(&text)) return false;
      *out = Value(std::move(text));
      return true;
    }
    case 't':
      *out = Value(true);
      // The value is stored before the word is checked; on a mismatch the caller drops it. Extra
      // letters, as in "truex", fail later where a comma or a closing bracket is expected.
      return literal("true");
    case 'f':
      *out = Value(false);
      return literal("false");
    case 'n':
      *out = Value();
      return literal("null");
    default:
      return parseNumber(out);
    }
  }

  bool parseObject(int depth, Value* out) {
    ++at_;
    Dictionary object;
    skipBlanks();
    if (peek() == '}') {
      ++at_;
      *out = Value(std::move(object));
      return true;
    }
    while (true) {
      skipBlanks();
      std::string key;
      if (peek() != '"' || !parseString(&key)) return false;
      skipBlanks();
      if (peek() != ':') return false;
      ++at_;
      Value value;
      if (!parseValue(depth, &value)) return false;
      // A repeated key overwrites the earlier value: {"a":1,"a":2} gives 2.
      object[std::move(key)] = std::move(value);
      skipBlanks();
      // After a comma the loop demands another key, so {"a":1,} fails at the quote check.
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != '}') return false;
      ++at_;
      *out = Value(std::move(object));
      return true;
    }
  }

  bool parseArray(int depth, Value* out) {
    ++at_;
    Array array;
    skipBlanks();
    if (peek() == ']') {
      ++at_;
      *out = Value(std::move(array));
      return true;
    }
    while (true) {
      Value value;
      // A trailing comma fails here: in [1,] the bracket reaches parseNumber, which finds no
      // digits.
      if (!parseValue(depth, &value)) return false;
      array.push_back(std::move(value));
      skipBlanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ']') return false;
      ++at_;
      *out = Value(std::move(array));
      return true;
    }
  }

  bool hex4(uint32_t* value) {
    // Checked once for all four digits, so the loop can index without testing the end.
    if (at_ + 4 > text_.size()) return false;
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      result <<= 4;
      if (c >= '0' && c <= '9') {
        result |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        result |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        result |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    *value = result;
    return true;
  }

  // Takes complete code points, since parseString has joined surrogate pairs beforehand. 0xE9
  // takes the two-byte branch and gives 0xC3 0xA9.
  static void appendUTF8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool parseString(std::string* out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters, line breaks included, must be escaped inside a string.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      switch (text_[at_++]) {
      case '"':
        out->push_back('"');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case '/':
        out->push_back('/');
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u': {
        uint32_t code;
        if (!hex4(&code)) return false;
        // A low surrogate without a high one before it stands for no character.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t low;
          if (!literal("\\u") || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUTF8(*out, code);
        break;
      }
      default:
        return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Checks the JSON grammar by hand before converting, because the strto functions also accept a
  // plus sign, leading blanks, "inf" and "nan".
  bool parseNumber(Value* out) {
    const size_t start = at_;
    if (peek() == '-') ++at_;
    const size_t digitsStart = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    // Characters that start no value at all end up here too, as parseValue sends everything
    // unknown to this method.
    if (at_ == digitsStart) return false;
    // No leading zeros ("01"), as JSON has it.
    if (text_[digitsStart] == '0' && at_ - digitsStart > 1) return false;
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      ++at_;
      const size_t fraction = at_;
      while (peek() >= '0' && peek() <= '9') ++at_;
      if (at_ == fraction) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      const size_t exponent = at_;
      while (peek() >= '0' && peek() <= '9') ++at_;
      if (at_ == exponent) return false;
    }
    // Copied because the strto functions need a terminated string, which a view into a longer text
    // is not.
    const std::string number(text_.substr(start, at_ - start));
    if (integral) {
      // strtoll sets errno on overflow but does not clear it on success.
      errno = 0;
      char* end = nullptr;
      const long long signedValue = std::strtoll(number.c_str(), &end, 10);
      if (errno == 0) {
        *out = Value(static_cast<int64_t>(signedValue));
        return true;
      }
      // 9223372036854775808 is one too large for int64 and is kept as uint64; 18446744073709551616
      // fits neither and becomes a double. Negative numbers skip this step, since strtoull would
      // accept the minus and wrap the value.
      if (number[0] != '-') {
        errno = 0;
        const unsigned long long unsignedValue = std::strtoull(number.c_str(), &end, 10);
        if (errno == 0) {
          *out = Value(static_cast<uint64_t>(unsignedValue));
          return true;
        }
      }
    }
    const double value = std::strtod(number.c_str(), nullptr);
    // Refuses overflow: 1e999 converts to infinity.
    if (!std::isfinite(value)) return false;
    *out = Value(value);
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::string EncodeMetadataJSON(const Dictionary& metadata) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : metadata) {
    if (!first) out.push_back(',');
    first = false;
    AppendString(out, key);
    out.push_back(':');
    AppendValue(out, value);
  }
  out.push_back('}');
  return out;
}

std::optional<Dictionary> ParseMetadataJSON(std::string_view text) {
  return Parser(text).document();
}

std::optional<ParsedIdentifier> ParseSessionIdentifier(std::string_view identifier) {
  // The prefix itself is not compared with anything, and the UUID part is not checked for its form
  // and may be empty.
  const size_t first = identifier.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = identifier.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // Later underscores belong to the JSON: p_U_{"a_b":1} gives the UUID U and the metadata
  // {"a_b":1}.
  std::string_view json = identifier.substr(second + 1);
  const size_t lineEnd = json.find_first_of("\r\n");
  if (lineEnd != std::string_view::npos) json = json.substr(0, lineEnd);
  std::optional<Dictionary> metadata = ParseMetadataJSON(json);
  if (!metadata.has_value()) return std::nullopt;
  return ParsedIdentifier{std::string(identifier.substr(first + 1, second - first - 1)),
                          std::move(*metadata)};
}

}  // namespace kvt_session_identifier
