/*
 * Writes object and value trees to a tagged binary format and reads them back. Encoding appends to
 * one output string: a class's encodeWithCoder calls the encode methods, each claims its key
 * through beginEntry, and a stack of frames tracks the open objects. Decoding takes two passes:
 * Parser checks the whole archive and builds a Node tree, then the class decoders look fields up
 * in the node `current_` points to. Both directions keep the first error and ignore later fields,
 * so class code need not check after each one; the static entry points hand that error out.
 */
#include "platform/foundation/keyed_archive.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::foundation {
namespace {

// Layout: the magic "KVTA", a version byte, then the root value. A value is a tag byte and
// its payload:
//   kNull, kFalse, kTrue    nothing
//   kInt                    zigzag varint
//   kUInt                   varint
//   kDouble                 8 bytes, little endian
//   kString, kBytes         varint length, then the bytes
//   kArray                  varint count, then that many values
//   kDictionary             varint count, then (key, value) pairs; a key is a varint length
//                           and its bytes
//   kObject                 class name (varint length and bytes), a 4-byte little-endian
//                           count (written after the fields, hence fixed width), then pairs
// Keys are unique within a dictionary or an object.
constexpr char kMagic[] = {'K', 'V', 'T', 'A'};
// The parser accepts this number alone, so raising it makes existing archives unreadable unless
// parse also learns to read the old layout.
constexpr uint8_t kVersion = 1;

// These numbers are stored in archives: changing or reusing one changes the meaning of data
// already written.
enum Tag : uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kUInt = 4,
  kDouble = 5,
  kString = 6,
  kBytes = 7,
  kArray = 8,
  kDictionary = 9,
  kObject = 10,
};

// Seven bits per byte, lowest first; a set high bit means another byte follows. 300 becomes AC 02:
// its low seven bits are 2C, plus the 80 flag, and 300 >> 7 leaves 2.
void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void PutBytes(std::string& out, std::string_view bytes) {
  PutVarint(out, bytes.size());
  out.append(bytes);
}

// Shifts, not a memory copy, fix the byte order whatever the host's is.
void PutFixed(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Without it -1 would take ten varint bytes. The left shift is done unsigned,
// where it cannot overflow.
uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

// The lowest bit selects whether the rest is inverted: 3 gives 1 ^ -1, which is -2.
int64_t UnZigZag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

Error ArchiveError(int64_t code, std::string reason) {
  Dictionary info;
  info[kLocalizedDescriptionKey] = std::move(reason);
  return Error(kKeyedArchiveErrorDomain, code, std::move(info));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

struct KeyedArchiver::Frame {
  size_t count_at;  // where the fixed-width count goes
  uint32_t count = 0;
  // Keys already written to this object. The reader refuses duplicates, so a repeated key has to
  // be caught while encoding.
  std::vector<std::string> keys;
};

KeyedArchiver::KeyedArchiver() {
  out_.append(kMagic, sizeof kMagic).push_back(kVersion);
}
KeyedArchiver::~KeyedArchiver() = default;

std::shared_ptr<Data> KeyedArchiver::archivedDataWithRootObject(const Object& root,
                                                                std::optional<Error>* error) {
  KeyedArchiver archiver;
  archiver.writeObject(root, 1);
  // Encoding runs on after an error, so `out_` may hold half an object by now; it is handed out
  // only when no error was noted.
  if (archiver.error_) {
    SetError(error, *archiver.error_);
    return nullptr;
  }
  return Data::create(std::move(archiver.out_));
}

// Has no error to report: writeValue never fails, it replaces containers that are too deep with
// null.
std::shared_ptr<Data> KeyedArchiver::archivedDataWithRootValue(const Value& root) {
  KeyedArchiver archiver;
  archiver.writeValue(root, 1);
  return Data::create(std::move(archiver.out_));
}

// The first reason is kept because later ones may only follow from it.
void KeyedArchiver::fail(std::string reason) {
  if (!error_) error_ = ArchiveError(kKeyedArchiveErrorNotCodable, std::move(reason));
}

// Claims a key in the innermost open object. Once it returns true the key and the raised count are
// in place, so the caller must write exactly one value next; after false it must write nothing.
bool KeyedArchiver::beginEntry(std::string_view key) {
  if (error_) return false;
  if (frames_.empty()) {
    fail("a value was encoded outside an object");
    return false;
  }
  Frame& frame = frames_.back();
  if (std::find(frame.keys.begin(), frame.keys.end(), key) != frame.keys.end()) {
    fail("key \"" + std::string(key) + "\" encoded twice");
    return false;
  }
  frame.keys.emplace_back(key);
  ++frame.count;
  PutBytes(out_, key);
  return true;
}

// Both checks come before the first byte is written. An object reached twice is written twice,
// since the format has no references.
void KeyedArchiver::writeObject(const Object& object, int depth) {
  const auto* coding = dynamic_cast<const Coding*>(&object);
  if (coding == nullptr) {
    fail("class " + std::string(object.className()) + " does not support coding");
    return;
  }
  // Too deep is an error here, not a cut to null as for plain values. The limit also ends the
  // recursion when objects refer to each other in a cycle.
  if (depth >= kMaxKeyedArchiveDepth) {
    fail("objects nested too deep");
    return;
  }
  out_.push_back(static_cast<char>(kObject));
  PutBytes(out_, object.className());
  // Pushed before the placeholder is written, so that `count_at` is the offset of its first byte.
  frames_.push_back(Frame{out_.size(), 0, {}});
  PutFixed(out_, 0, 4);
  coding->encodeWithCoder(*this);
  // Nested objects have popped their own frames, so the top one is this object's again. Only now
  // is the number of fields known, and it goes over the four zero bytes: three fields give 03 00
  // 00 00.
  const Frame& frame = frames_.back();
  for (int i = 0; i < 4; ++i) out_[frame.count_at + i] = static_cast<char>(frame.count >> (8 * i));
  frames_.pop_back();
}

// Scalars are written and return inside the switch; arrays and dictionaries leave it for the depth
// check and recurse.
void KeyedArchiver::writeValue(const Value& value, int depth) {
  switch (value.type()) {
  case Value::Type::kNull:
    out_.push_back(static_cast<char>(kNull));
    return;
  case Value::Type::kBool:
    out_.push_back(static_cast<char>(*value.getIf<bool>() ? kTrue : kFalse));
    return;
  case Value::Type::kInt:
    out_.push_back(static_cast<char>(kInt));
    PutVarint(out_, ZigZag(*value.getIf<int64_t>()));
    return;
  case Value::Type::kUInt:
    out_.push_back(static_cast<char>(kUInt));
    PutVarint(out_, *value.getIf<uint64_t>());
    return;
  case Value::Type::kDouble: {
    out_.push_back(static_cast<char>(kDouble));
    uint64_t bits;
    const double d = *value.getIf<double>();
    // Copying the bits keeps the exact double, including negative zero and the payload of a NaN.
    std::memcpy(&bits, &d, sizeof bits);
    PutFixed(out_, bits, 8);
    return;
  }
  case Value::Type::kString:
    out_.push_back(static_cast<char>(kString));
    PutBytes(out_, *value.getIf<std::string>());
    return;
  case Value::Type::kData:
    out_.push_back(static_cast<char>(kBytes));
    PutBytes(out_, (*value.getIf<std::shared_ptr<Data>>())->view());
    return;
  case Value::Type::kArray:
  case Value::Type::kDictionary:
    break;
  }
  // Values are trees built in memory; a tree deeper than the reader accepts is cut to null
  // so that what is written can always be read back.
  if (depth >= kMaxKeyedArchiveDepth) {
    out_.push_back(static_cast<char>(kNull));
    return;
  }
  if (const auto* array = value.getIf<Array>()) {
    out_.push_back(static_cast<char>(kArray));
    PutVarint(out_, array->size());
    for (const Value& v : *array) writeValue(v, depth + 1);
    return;
  }
  const auto& dictionary = *value.getIf<Dictionary>();
  out_.push_back(static_cast<char>(kDictionary));
  PutVarint(out_, dictionary.size());
  for (const auto& [key, v] : dictionary) {
    PutBytes(out_, key);
    writeValue(v, depth + 1);
  }
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (beginEntry(key)) out_.push_back(static_cast<char>(value ? kTrue : kFalse));
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key) {
  // A number never reaches the depth check, so the depth passed here has no effect.
  if (beginEntry(key)) writeValue(Value(value), 1);
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (beginEntry(key)) writeValue(Value(value), 1);
}

// Produces the bytes writeValue would produce for a string, without building a Value first.
void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
  if (!beginEntry(key)) return;
  out_.push_back(static_cast<char>(kString));
  PutBytes(out_, value);
}

void KeyedArchiver::encodeBytes(const void* bytes, size_t length, std::string_view key) {
  if (!beginEntry(key)) return;
  out_.push_back(static_cast<char>(kBytes));
  PutBytes(out_, std::string_view(static_cast<const char*>(bytes), length));
}

void KeyedArchiver::encodeValue(const Value& value, std::string_view key) {
  if (beginEntry(key)) writeValue(value, static_cast<int>(frames_.size()) + 1);
}

// Null is written as an entry of its own, so the key exists in the archive; decodeObjectOfClasses
// returns null for it just as for a missing key.
void KeyedArchiver::encodeObject(const Object* object, std::string_view key) {
  if (!beginEntry(key)) return;
  if (object == nullptr) {
    out_.push_back(static_cast<char>(kNull));
  } else {
    writeObject(*object, static_cast<int>(frames_.size()) + 1);
  }
}

void KeyedArchiver::encodeObjects(std::span<const std::shared_ptr<Object>> objects,
                                  std::string_view key) {
  if (!beginEntry(key)) return;
  out_.push_back(static_cast<char>(kArray));
  PutVarint(out_, objects.size());
  for (const auto& object : objects) {
    if (object == nullptr) {
      out_.push_back(static_cast<char>(kNull));
    } else {
      writeObject(*object, static_cast<int>(frames_.size()) + 2);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding: the bytes are checked and parsed into a tree first, so that the decoders of the
// classes only look values up by key.

struct KeyedUnarchiver::Node {
  uint8_t tag = kNull;
  // The views point into the archive's bytes, so the tree must not outlive the data it was parsed
  // from.
  std::string_view key;   // within a dictionary or an object
  std::string_view text;  // string, bytes or class name: a view of the archive's bytes
  union {
    // `tag` tells which member the parser filled in.
    int64_t i = 0;
    uint64_t u;
    double d;
  };
  // The elements of an array, or the entries of a dictionary or object with their keys set, in
  // archive order.
  std::vector<Node> children;
};

namespace {

// Recursive descent over the archive. `p_` moves only past bytes already known to be there. A
// method that returns false has noted the reason through fail, and its callers pass the false
// straight up, so the first failure is the one reported.
class Parser {
 public:
  explicit Parser(std::string_view bytes)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // Parses the whole archive; on failure fills `error`.
  bool parse(KeyedUnarchiver::Node& root, std::optional<Error>& error) {
    // The extra byte is the version, so reading it below stays in bounds. Five bytes with the
    // right magic and version pass here and then fail in value as truncated.
    if (static_cast<size_t>(end_ - p_) < sizeof kMagic + 1 ||
        std::memcmp(p_, kMagic, sizeof kMagic) != 0) {
      error = ArchiveError(kKeyedArchiveErrorCorrupt, "not a keyed archive");
      return false;
    }
    p_ += sizeof kMagic;
    if (static_cast<uint8_t>(*p_++) != kVersion) {
      error = ArchiveError(kKeyedArchiveErrorCorrupt, "unknown keyed archive version");
      return false;
    }
    if (!value(root, 1)) {
      error = ArchiveError(code_, reason_ + " at byte " + std::to_string(offset_));
      return false;
    }
    // A valid value followed by leftovers is refused too, so an archive is accepted only as a
    // whole.
    if (p_ != end_) {
      error = ArchiveError(kKeyedArchiveErrorCorrupt, "bytes after the end of the archive");
      return false;
    }
    return true;
  }

 private:
  bool fail(int64_t code, const char* reason) {
    code_ = code;
    reason_ = reason;
    offset_ = static_cast<size_t>(p_ - begin_);
    return false;
  }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }

  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return fail(kKeyedArchiveErrorCorrupt, "truncated number");
      const uint8_t b = static_cast<uint8_t>(*p_++);
      // Nine bytes carry 63 bits, which leaves one for the tenth: only 0 or 1 fits there. The
      // largest 64-bit number is nine bytes FF and then 01.
      if (shift == 63 && b > 1) return fail(kKeyedArchiveErrorCorrupt, "number too large");
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return fail(kKeyedArchiveErrorCorrupt, "number too long");
  }

  bool bytes(std::string_view& out) {
    uint64_t length;
    if (!varint(length)) return false;
    // Compared with what is left instead of added to `p_`, because a huge length would carry the
    // pointer out of range before any check.
    if (length > remaining()) return fail(kKeyedArchiveErrorCorrupt, "length past the end");
    out = std::string_view(p_, length);
    p_ += length;
    return true;
  }

  // Counts are checked against the bytes left (each element takes at least `min_size`).
  // Children are added as they are read, never reserved from a count: nested arrays each
  // claiming the rest of the archive would otherwise reserve that much memory once per level,
  // while a node that is read has consumed at least one byte of its own.
  bool count(uint64_t n, size_t min_size) {
    // Dividing avoids an overflow that multiplying would allow: with 2^63 entries of two bytes the
    // product wraps to 0 and would pass.
    if (n > remaining() / min_size) return fail(kKeyedArchiveErrorCorrupt, "count past the end");
    return true;
  }

  bool entries(KeyedUnarchiver::Node& node, uint64_t n, int depth) {
    // The smallest entry is two bytes: a zero key length and a tag without payload.
    if (!count(n, 2)) return false;
    for (uint64_t i = 0; i < n; ++i) {
      // The reference stays valid while the child is parsed, because nested values grow the
      // child's own vector, not this one.
      KeyedUnarchiver::Node& child = node.children.emplace_back();
      if (!bytes(child.key) || !value(child, depth + 1)) return false;
    }
    // Sorting a copy of the views leaves the children in archive order and avoids comparing every
    // pair. A duplicate must be refused here because find returns the first match and would hide
    // the second.
    std::vector<std::string_view> keys;
    keys.reserve(node.children.size());
    for (const auto& child : node.children) keys.push_back(child.key);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
      return fail(kKeyedArchiveErrorCorrupt, "duplicate key");
    }
    return true;
  }

  // Reads one value with everything nested in it. `depth` is the level of this value, 1 for the
  // root.
  bool value(KeyedUnarchiver::Node& node, int depth) {
    if (p_ == end_) return fail(kKeyedArchiveErrorCorrupt, "truncated value");
    node.tag = static_cast<uint8_t>(*p_++);
    switch (node.tag) {
    case kNull:
    case kFalse:
    case kTrue:
      return true;
    case kInt: {
      uint64_t v;
      if (!varint(v)) return false;
      node.i = UnZigZag(v);
      return true;
    }
    case kUInt:
      return varint(node.u);
    case kDouble: {
      if (remaining() < 8) return fail(kKeyedArchiveErrorCorrupt, "truncated number");
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
      p_ += 8;
      std::memcpy(&node.d, &bits, sizeof bits);
      return true;
    }
    case kString:
    case kBytes:
      return bytes(node.text);
    case kArray:
    case kDictionary:
    case kObject:
      break;
    default:
      // The length of an unknown type cannot be told, so it cannot be skipped.
      return fail(kKeyedArchiveErrorCorrupt, "unknown value type");
    }
    // Checked before any child is read, which bounds the recursion here and later in ToValue and
    // the class decoders. Only containers are limited; a scalar may sit one level below the
    // deepest of them.
    if (depth >= kMaxKeyedArchiveDepth) {
      return fail(kKeyedArchiveErrorTooDeep, "values nested too deep");
    }
    uint64_t n;
    // An object is a class name and a fixed-width count, followed by the same entries as a
    // dictionary.
    if (node.tag == kObject) {
      if (!bytes(node.text)) return false;
      if (remaining() < 4) return fail(kKeyedArchiveErrorCorrupt, "truncated object");
      n = 0;
      for (int i = 0; i < 4; ++i)
        n |= static_cast<uint64_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
      p_ += 4;
      return entries(node, n, depth);
    }
    if (!varint(n)) return false;
    if (node.tag == kDictionary) return entries(node, n, depth);
    // An array element takes at least its tag byte.
    if (!count(n, 1)) return false;
    for (uint64_t i = 0; i < n; ++i) {
      if (!value(node.children.emplace_back(), depth + 1)) return false;
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  int64_t code_ = kKeyedArchiveErrorCorrupt;
  std::string reason_;
  size_t offset_ = 0;
};

// Used for error messages only. The parser lets no unknown tag through, so the default case means
// an object.
const char* KindName(uint8_t tag) {
  switch (tag) {
  case kNull:
    return "null";
  case kFalse:
  case kTrue:
    return "a boolean";
  case kInt:
  case kUInt:
  case kDouble:
    return "a number";
  case kString:
    return "a string";
  case kBytes:
    return "bytes";
  case kArray:
    return "an array";
  case kDictionary:
    return "a dictionary";
  default:
    return "an object";
  }
}

// A property-list value from a node; false when the tree holds an object.
bool ToValue(const KeyedUnarchiver::Node& node, Value& out) {
  switch (node.tag) {
  case kNull:
    out = Value();
    return true;
  case kFalse:
    out = Value(false);
    return true;
  case kTrue:
    out = Value(true);
    return true;
  case kInt:
    out = Value(node.i);
    return true;
  case kUInt:
    out = Value(node.u);
    return true;
  case kDouble:
    out = Value(node.d);
    return true;
  case kString:
    out = Value(std::string(node.text));
    return true;
  case kBytes:
    out = Value(Data::create(node.text.data(), node.text.size()));
    return true;
  case kArray: {
    // Sized at once so that each element is converted in place; the count is that of nodes already
    // parsed, not a claim by the archive.
    Array array(node.children.size());
    for (size_t i = 0; i < array.size(); ++i) {
      if (!ToValue(node.children[i], array[i])) return false;
    }
    out = Value(std::move(array));
    return true;
  }
  case kDictionary: {
    Dictionary dictionary;
    for (const auto& child : node.children) {
      // The parser refused duplicate keys, so no entry overwrites another.
      if (!ToValue(child, dictionary[std::string(child.key)])) return false;
    }
    out = Value(std::move(dictionary));
    return true;
  }
  default:
    // One object at any level makes the whole conversion fail; callers then discard what was built
    // so far.
    return false;
  }
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver() = default;
KeyedUnarchiver::~KeyedUnarchiver() = default;

std::shared_ptr<Object>
KeyedUnarchiver::unarchivedObjectOfClasses(std::span<const ObjectClass* const> classes,
                                           const Data& data, std::optional<Error>* error) {
  Node root;
  KeyedUnarchiver coder;
  // Parse errors go into the coder's own error, the one the class decoders use in the second pass.
  if (!Parser(data.view()).parse(root, coder.error_)) {
    SetError(error, *coder.error_);
    return nullptr;
  }
  if (root.tag != kObject) {
    SetError(error, ArchiveError(kKeyedArchiveErrorInvalidValue, "the archive holds no object"));
    return nullptr;
  }
  auto object = coder.decodeObjectNode(root, classes);
  // Checking the error is enough: decodeObjectNode sets one whenever it returns null.
  if (coder.error_) {
    SetError(error, *coder.error_);
    return nullptr;
  }
  return object;
}

std::optional<Value> KeyedUnarchiver::unarchivedValue(const Data& data,
                                                      std::optional<Error>* error) {
  Node root;
  std::optional<Error> failure;
  if (!Parser(data.view()).parse(root, failure)) {
    SetError(error, *failure);
    return std::nullopt;
  }
  Value value;
  if (!ToValue(root, value)) {
    SetError(error, ArchiveError(kKeyedArchiveErrorInvalidValue,
                                 "the archive holds an object, not a plain value"));
    return std::nullopt;
  }
  return value;
}

void KeyedUnarchiver::fail(int64_t code, std::string reason) {
  if (!error_) error_ = ArchiveError(code, std::move(reason));
}

// Takes a ready-made error, under the same rule that the first one stays.
void KeyedUnarchiver::failWithError(Error error) {
  if (!error_) error_ = std::move(error);
}

// Finds nothing once an error is set, so after a failure the decode methods return their defaults
// and leave the first error in place. The search is linear in the number of fields.
const KeyedUnarchiver::Node* KeyedUnarchiver::find(std::string_view key) const {
  if (current_ == nullptr || error_) return nullptr;
  for (const Node& child : current_->children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return find(key) != nullptr;
}

// The returned view points into the archive's bytes; copy it to keep it longer than the decoding.
std::optional<std::string_view> KeyedUnarchiver::classNameForKey(std::string_view key) const {
  const Node* node = find(key);
  if (node == nullptr || node->tag != kObject) return std::nullopt;
  return node->text;
}

// Null means one of two things: the key is missing, which is no error, or it holds another kind,
// which sets one. An explicit null counts as another kind.
const KeyedUnarchiver::Node* KeyedUnarchiver::findOfKind(std::string_view key, int kind,
                                                         const char* what) {
  const Node* node = find(key);
  if (node == nullptr) return nullptr;
  bool ok;
  // `kind` stands for a family of tags: kTrue takes both booleans, kInt both integer forms,
  // kDouble any number. An integer 3 thus decodes as the double 3.0, while a stored double is
  // refused as an integer.
  switch (kind) {
  case kTrue:
    ok = node->tag == kTrue || node->tag == kFalse;
    break;
  case kInt:
    ok = node->tag == kInt || node->tag == kUInt;
    break;
  case kDouble:
    ok = node->tag == kInt || node->tag == kUInt || node->tag == kDouble;
    break;
  default:
    ok = node->tag == kind;
  }
  if (ok) return node;
  fail(kKeyedArchiveErrorInvalidValue,
       "key \"" + std::string(key) + "\" holds " + KindName(node->tag) + ", not " + what);
  return nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
  const Node* node = findOfKind(key, kTrue, "a boolean");
  return node != nullptr && node->tag == kTrue;
}

int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  const Node* node = findOfKind(key, kInt, "an integer");
  if (node == nullptr) return 0;
  // Unsigned values up to INT64_MAX are accepted; 2^63 is the first that fails.
  if (node->tag == kUInt && node->u > static_cast<uint64_t>(INT64_MAX)) {
    fail(kKeyedArchiveErrorInvalidValue, "key \"" + std::string(key) + "\" is out of range");
    return 0;
  }
  return node->i;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  const Node* node = findOfKind(key, kDouble, "a number");
  if (node == nullptr) return 0;
  // Integers beyond 2^53 in magnitude may be rounded.
  if (node->tag == kInt) return static_cast<double>(node->i);
  if (node->tag == kUInt) return static_cast<double>(node->u);
  return node->d;
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
  const Node* node = findOfKind(key, kString, "a string");
  if (node == nullptr) return std::nullopt;
  return std::string(node->text);
}

std::shared_ptr<Data> KeyedUnarchiver::decodeData(std::string_view key) {
  const Node* node = findOfKind(key, kBytes, "bytes");
  if (node == nullptr) return nullptr;
  return Data::create(node->text.data(), node->text.size());
}

std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
  const Node* node = find(key);
  // A missing key gives nullopt, an explicit null gives a null Value.
  if (node == nullptr) return std::nullopt;
  Value value;
  if (!ToValue(*node, value)) {
    fail(kKeyedArchiveErrorInvalidValue,
         "key \"" + std::string(key) + "\" holds an object, not a plain value");
    return std::nullopt;
  }
  return value;
}

std::shared_ptr<Object>
KeyedUnarchiver::decodeObjectNode(const Node& node, std::span<const ObjectClass* const> classes) {
  const ObjectClass* cls = nullptr;
  // The name in the archive only selects among the classes the caller listed, so an archive cannot
  // bring in others. The match is exact: a subclass must be listed itself.
  for (const ObjectClass* allowed : classes) {
    if (allowed != nullptr && allowed->name == node.text && allowed->decode != nullptr) {
      cls = allowed;
      break;
    }
  }
  if (cls == nullptr) {
    fail(kKeyedArchiveErrorClassNotAllowed,
         "an object of class \"" + std::string(node.text) + "\" was not expected");
    return nullptr;
  }
  // Decoders may decode nested objects between their own fields, so `current_` is restored
  // afterwards; otherwise the remaining look-ups of the outer object would search the inner one.
  const Node* outer = current_;
  current_ = &node;
  std::shared_ptr<Object> object = cls->decode(*this);
  current_ = outer;
  // An object returned despite an error was filled with defaults for the fields that failed, so it
  // is dropped.
  if (error_) return nullptr;
  // A decoder may reject its fields by returning null without giving a reason; a general one is
  // set here.
  if (object == nullptr) {
    fail(kKeyedArchiveErrorInvalidValue,
         "the fields of a " + std::string(cls->name) + " are not valid");
  }
  return object;
}

std::shared_ptr<Object>
KeyedUnarchiver::decodeObjectOfClasses(std::span<const ObjectClass* const> classes,
                                       std::string_view key) {
  const Node* node = find(key);
  if (node == nullptr || node->tag == kNull) return nullptr;
  if (node->tag != kObject) {
    fail(kKeyedArchiveErrorInvalidValue,
         "key \"" + std::string(key) + "\" holds " + KindName(node->tag) + ", not an object");
    return nullptr;
  }
  return decodeObjectNode(*node, classes);
}

std::optional<std::vector<std::shared_ptr<Object>>>
KeyedUnarchiver::decodeArrayOfObjectsOfClasses(std::span<const ObjectClass* const> classes,
                                               std::string_view key) {
  const Node* node = findOfKind(key, kArray, "an array");
  // Nullopt without an error means the key is missing; an empty array gives an empty vector.
  if (node == nullptr) return std::nullopt;
  std::vector<std::shared_ptr<Object>> objects;
  objects.reserve(node->children.size());
  for (const Node& child : node->children) {
    if (child.tag != kObject) {
      fail(kKeyedArchiveErrorInvalidValue,
           "array \"" + std::string(key) + "\" holds " + KindName(child.tag) + ", not an object");
      return std::nullopt;
    }
    auto object = decodeObjectNode(child, classes);
    // One element that cannot be decoded fails the whole array, so a result always has as many
    // objects as the archive's array.
    if (object == nullptr) return std::nullopt;
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace platform::foundation
