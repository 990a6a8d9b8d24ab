#pragma once

// Whole-message operations through reflection, for types without compiled code for them
// (dynamic messages): clearing, merging, and the required-field check. They read and write
// fields only through the type's Reflection and its raw storage.

namespace KVTx_proto2 {

class KVTx_MessageLite;
class Message;

namespace internal {

class ReflectionOps {
 public:
  // Every field back to its default, extensions and unknown fields dropped.
  static void Clear(Message* message);
  // Appends repeated fields, overwrites set singular values, merges set sub-messages, then
  // extensions and unknown fields. `from` and `to` must be distinct objects of one type.
  static void Merge(const Message& from, Message* to);
  // Every required field set, recursively through sub-messages, map values and extensions.
  static bool IsInitialized(const Message& message);

  // Drops the unknown fields of the message and of every present sub-message, map values and
  // extensions included.
  static void DiscardUnknownFields(Message* message);

  // The class-data forms of Merge and IsInitialized.
  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static bool IsInitializedImpl(const KVTx_MessageLite& message);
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
