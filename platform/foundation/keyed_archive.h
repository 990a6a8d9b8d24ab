#pragma once

// Keyed archives: objects and property-list values written to bytes and read back by key.
//
// An archiving class adopts `Coding` (it writes its fields with the archiver's encode...
// calls) and gives its class record a `decode` function (it reads them back with the
// unarchiver's decode... calls). Decoding is always secure: the caller names the classes it
// accepts, and an archived object of any other class fails the whole decoding.
//
//   auto data = KeyedArchiver::archivedDataWithRootObject(*sessionID, &error);
//   auto back = KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(*data, &error);
//
// Archives come from outside the process (files on disk), so decoding trusts nothing: lengths
// and counts are checked against the bytes that remain, nesting is capped at
// kMaxKeyedArchiveDepth, and memory grows at most in proportion to the archive's size. A damaged
// archive gives null with an error, never a crash.
//
// Within one object, a key that is not there decodes as the type's empty value (false, 0, null)
// without an error; a value of another kind than asked for fails the decoding.
//
// Thread safety: an archiver or unarchiver is used by one thread, inside the static call that
// made it. Encoding functions and decode functions of different archives may run in parallel.

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

inline constexpr char kKeyedArchiveErrorDomain[] = "platform.foundation.KeyedArchive";

enum KeyedArchiveErrorCode : int64_t {
  kKeyedArchiveErrorCorrupt = 1,          // not an archive, or damaged or truncated bytes
  kKeyedArchiveErrorTooDeep = 2,          // values nested deeper than kMaxKeyedArchiveDepth
  kKeyedArchiveErrorClassNotAllowed = 3,  // an object of a class the caller did not accept
  kKeyedArchiveErrorInvalidValue = 4,     // a value of the wrong kind, or fields a class refused
  kKeyedArchiveErrorNotCodable = 5,       // encoding an object that does not adopt Coding,
                                          // one key written twice, or nesting too deep
};

// Objects within objects, arrays and dictionaries, counting the root as 1.
inline constexpr int kMaxKeyedArchiveDepth = 64;

class KeyedArchiver;
class KeyedUnarchiver;

class Coding {
 public:
  virtual ~Coding() = default;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
 public:
  // The archive of `root`, which must adopt Coding; null with an error when it or an object
  // it holds cannot be archived.
  static std::shared_ptr<Data> archivedDataWithRootObject(const Object& root,
                                                          std::optional<Error>* error);
  // The archive of a property-list value.
  static std::shared_ptr<Data> archivedDataWithRootValue(const Value& root);

  // Each key may be written once per object.
  void encodeBool(bool value, std::string_view key);
  void encodeInt64(int64_t value, std::string_view key);
  void encodeDouble(double value, std::string_view key);
  void encodeString(std::string_view value, std::string_view key);
  void encodeBytes(const void* bytes, size_t length, std::string_view key);
  void encodeData(const Data& data, std::string_view key) {
    encodeBytes(data.bytes(), data.length(), key);
  }
  void encodeValue(const Value& value, std::string_view key);
  // A null object is archived as null and decodes as null.
  void encodeObject(const Object* object, std::string_view key);
  void encodeObjects(std::span<const std::shared_ptr<Object>> objects, std::string_view key);

 private:
  struct Frame;
  KeyedArchiver();
  ~KeyedArchiver();
  bool beginEntry(std::string_view key);
  void writeObject(const Object& object, int depth);
  void writeValue(const Value& value, int depth);
  void fail(std::string reason);

  std::string out_;
  std::vector<Frame> frames_;
  std::optional<Error> error_;
};

class KeyedUnarchiver {
 public:
  // The root object of `data`, which must be of one of `classes` (compared by name), as are
  // the objects it holds by their own decoders' choice.
  static std::shared_ptr<Object>
  unarchivedObjectOfClasses(std::span<const ObjectClass* const> classes, const Data& data,
                            std::optional<Error>* error);
  template <typename T>
  static std::shared_ptr<T> unarchivedObjectOfClass(const Data& data, std::optional<Error>* error) {
    const ObjectClass* classes[] = {&T::kClass};
    return std::dynamic_pointer_cast<T>(unarchivedObjectOfClasses(classes, data, error));
  }
  // The root property-list value of `data`; nullopt with an error when the bytes are not one.
  static std::optional<Value> unarchivedValue(const Data& data, std::optional<Error>* error);

  // Reading the fields of the object being decoded, inside its class's `decode`.
  bool containsValueForKey(std::string_view key) const;
  // The archived class name of the object under `key`; nullopt when the key is absent or holds
  // a plain value. Lets a reader that accepts whatever it finds choose before decoding, since
  // asking for the wrong kind fails the whole decoding.
  std::optional<std::string_view> classNameForKey(std::string_view key) const;
  bool decodeBool(std::string_view key);
  int64_t decodeInt64(std::string_view key);  // also an unsigned value that fits
  double decodeDouble(std::string_view key);  // also an integer
  std::optional<std::string> decodeString(std::string_view key);
  std::shared_ptr<Data> decodeData(std::string_view key);
  // Property-list values only: an object inside fails the decoding.
  std::optional<Value> decodeValue(std::string_view key);
  std::shared_ptr<Object> decodeObjectOfClasses(std::span<const ObjectClass* const> classes,
                                                std::string_view key);
  template <typename T>
  std::shared_ptr<T> decodeObjectOfClass(std::string_view key) {
    const ObjectClass* classes[] = {&T::kClass};
    return std::dynamic_pointer_cast<T>(decodeObjectOfClasses(classes, key));
  }
  // An array of objects of the given classes (no nulls); nullopt when the key is absent.
  std::optional<std::vector<std::shared_ptr<Object>>>
  decodeArrayOfObjectsOfClasses(std::span<const ObjectClass* const> classes, std::string_view key);

  // Fails the whole decoding (a class found its fields invalid); the first error is kept.
  void failWithError(Error error);
  const std::optional<Error>& error() const { return error_; }

  struct Node;

 private:
  KeyedUnarchiver();
  ~KeyedUnarchiver();
  const Node* find(std::string_view key) const;
  const Node* findOfKind(std::string_view key, int kind, const char* what);
  std::shared_ptr<Object> decodeObjectNode(const Node& node,
                                           std::span<const ObjectClass* const> classes);
  void fail(int64_t code, std::string reason);

  const Node* current_ = nullptr;
  std::optional<Error> error_;
};

}  // namespace platform::foundation
