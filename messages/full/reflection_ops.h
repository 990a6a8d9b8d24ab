#pragma once

#include <string>
#include <vector>

// Whole-message operations through reflection, for types without compiled code for them
// (dynamic messages): clearing, merging, and the required-field check. They read and write
// fields only through the type's Reflection and its raw storage.

namespace KVTx_proto2 {

class KVTx_MessageLite;
class Message;

namespace internal {

class ReflectionOps {
 public:
  // Each of these needs a message with reflection: one without ends the process, naming its
  // type.

  // `to` becomes a copy of `from` (of one type); a copy into itself changes nothing.
  static void Copy(const Message& from, Message* to);
  // Every field back to its default, extensions and unknown fields dropped.
  static void Clear(Message* message);
  // Appends repeated fields, overwrites set singular values, merges set sub-messages, then
  // extensions and unknown fields. `from` and `to` must be distinct objects of one type
  // (fatal otherwise).
  static void Merge(const Message& from, Message* to);
  // Every required field set, recursively through sub-messages, map values and extensions.
  static bool IsInitialized(const Message& message);
  // The same test in two halves: the message's own required fields (`check_fields`), and its
  // sub-messages, map values and extensions (`check_descendants`).
  static bool IsInitialized(const Message& message, bool check_fields, bool check_descendants);
  // Appends `prefix` + the path of every missing required field: a message's own first, then
  // depth first those of its sub-messages (a.b[2].c, (pkg.ext).c, m[0].value.c). Never clears
  // `errors`.
  static void FindInitializationErrors(const Message& message, const std::string& prefix,
                                       std::vector<std::string>* errors);

  // Drops the unknown fields of the message and of every present sub-message, map values and
  // extensions included.
  static void DiscardUnknownFields(Message* message);
};

// Parses every lazy sub-message of a tree once, up front, so that later reads of the tree (from
// several threads, say) parse nothing. The tree is walked breadth first: present message fields,
// repeated elements, map values and message extensions. A type with weak fields is not
// supported: meeting one ends the process.
class MessageUtil {
 public:
  static void EagerParseLazyField(const Message& message);
  // The same, except that a lazy extension is read as far as it has been parsed: bytes it still
  // holds unparsed stay so.
  static void EagerParseLazyFieldIgnoreUnparsed(const Message& message);
};

// Whether `message` (by address) is a sub-message of `root` at any depth, through set message
// fields, repeated elements and map values. A message is not its own descendant.
bool IsDescendant(const Message& root, const Message& message);

}  // namespace internal

// The forms of MessageUtil's eager parses that callers outside the runtime use.
void EagerParseLazyField(const Message& message);
void EagerParseLazyFieldIgnoreUnparsed(const Message& message);

}  // namespace KVTx_proto2
