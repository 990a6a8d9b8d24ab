/*
 * Turns one fuzz input into checks on the foundation's readers. CheckFoundationInput splits off
 * the selector byte and hands the rest to one of the check functions. Those for archives decode,
 * encode, decode and encode again and compare the two encodings; those for strings and defaults
 * files only need the reader to cope or to report an error. A broken property ends in Require.
 * Only the defaults check keeps state between inputs, a temporary directory.
 */
#include "platform/foundation/fuzz/input_check.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/strings_file.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace kvt_fuzz {
namespace {

using platform::foundation::Coding;
using platform::foundation::Data;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;
using platform::foundation::Value;

// Aborts instead of returning a status, because the fuzzer treats the signal as a crash and keeps
// the input that caused it.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "foundation fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Reads every kind of field the archiver writes, keeping what it read so that it archives the
// same fields again.
class Node final : public Object, public Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  bool flag = false;
  int64_t number = 0;
  double ratio = 0;
  std::optional<std::string> text;
  std::shared_ptr<Data> bytes;
  std::optional<Value> value;
  std::shared_ptr<Node> child;
  // Absent and empty differ: an absent array is not written at all, an empty one is written with
  // count zero.
  std::optional<std::vector<std::shared_ptr<Object>>> children;

  // Keys must be distinct within the object and match those in Decode, or the round trip loses
  // fields.
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeBool(flag, "b");
    coder.encodeInt64(number, "i");
    coder.encodeDouble(ratio, "d");
    if (text) coder.encodeString(*text, "s");
    if (bytes) coder.encodeData(*bytes, "x");
    if (value) coder.encodeValue(*value, "v");
    // A null child becomes an explicit null entry. An input without "o" therefore gains that key
    // when it is archived again.
    coder.encodeObject(child.get(), "o");
    if (children) coder.encodeObjects(*children, "a");
  }

  // No check is needed after each field: once one fails, later look-ups find nothing, and the
  // unarchiver drops the returned node.
  static std::shared_ptr<Object> Decode(KeyedUnarchiver& coder) {
    auto node = std::make_shared<Node>();
    node->flag = coder.decodeBool("b");
    node->number = coder.decodeInt64("i");
    node->ratio = coder.decodeDouble("d");
    node->text = coder.decodeString("s");
    node->bytes = coder.decodeData("x");
    node->value = coder.decodeValue("v");
    node->child = coder.decodeObjectOfClass<Node>("o");
    const ObjectClass* classes[] = {&kClass};
    node->children = coder.decodeArrayOfObjectsOfClasses(classes, "a");
    return node;
  }
};
// The Decode pointer is what lets the unarchiver accept this class; an entry without one is passed
// over.
constinit const ObjectClass Node::kClass{"Node", &Object::kClass, {}, &Node::Decode};

std::string_view View(const std::shared_ptr<Data>& data) {
  return data->view();
}

void CheckObject(const Data& input) {
  std::optional<platform::foundation::Error> error;
  const auto node = KeyedUnarchiver::unarchivedObjectOfClass<Node>(input, &error);
  if (node == nullptr) {
    Require(error.has_value(), "a refused archive says why");
    return;
  }
  const auto again = KeyedArchiver::archivedDataWithRootObject(*node, &error);
  Require(again != nullptr, "a decoded object archives again");
  const auto back = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*again, &error);
  Require(back != nullptr, "a re-archived object decodes");
  // The comparison starts from the second archive, not the input, which may hold unknown keys,
  // another field order or overlong numbers (80 00 for zero) that archiving again does not keep.
  const auto third = KeyedArchiver::archivedDataWithRootObject(*back, &error);
  Require(third != nullptr && View(third) == View(again), "object archives are stable");
}

void CheckValue(const Data& input) {
  std::optional<platform::foundation::Error> error;
  const auto value = KeyedUnarchiver::unarchivedValue(input, &error);
  if (!value) {
    Require(error.has_value(), "a refused archive says why");
    return;
  }
  const auto again = KeyedArchiver::archivedDataWithRootValue(*value);
  const auto back = KeyedUnarchiver::unarchivedValue(*again, &error);
  Require(back.has_value(), "a re-archived value decodes");
  Require(View(KeyedArchiver::archivedDataWithRootValue(*back)) == View(again),
          "value archives are stable");
}

void CheckStrings(std::string_view input) {
  std::optional<platform::foundation::Error> error;
  const auto table = platform::foundation::ParseStringsFile(input, &error);
  Require(table.has_value() || error.has_value(), "a refused strings file says why");
}

void CheckDefaults(std::string_view input) {
  // One directory for the process's inputs, removed at exit.
  static const std::filesystem::path directory = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kvt-defaults-fuzz-XXXXXX").native();
    // mkdtemp replaces the trailing X's in place, so `pattern` holds the real path from here on.
    Require(::mkdtemp(pattern.data()) != nullptr, "a temporary directory");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(directory, ec);
    });
    platform::foundation::UserDefaults::setDirectory(pattern);
    return std::filesystem::path(pattern);
  }();
  Require(
      platform::foundation::WriteFileAtomically(directory / "fuzz.defaults", input, 0600, nullptr),
      "the defaults file is written");
  platform::oslog::ScopedCapture quiet;  // damaged files are reported; not news here
  const auto defaults = platform::foundation::UserDefaults::initWithSuiteName("fuzz");
  // Each key goes through every typed getter, whatever type is stored; the conversions must cope,
  // their results do not matter.
  for (const auto& [key, value] : defaults->dictionaryRepresentation()) {
    (void)defaults->integerForKey(key);
    (void)defaults->doubleForKey(key);
    (void)defaults->boolForKey(key);
  }
}

}  // namespace

std::string CheckFoundationInput(const uint8_t* data, size_t size) {
  if (size == 0) return "empty";
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto bytes = Data::create(rest.data(), rest.size());
  // The remainder makes every first byte usable: 6 selects the strings file, as 6 % 4 is 2.
  switch (data[0] % 4) {
  case 0:
    CheckObject(*bytes);
    return "object archive";
  case 1:
    CheckValue(*bytes);
    return "value archive";
  case 2:
    CheckStrings(rest);
    return "strings file";
  default:
    CheckDefaults(rest);
    return "defaults file";
  }
}

}  // namespace kvt_fuzz
