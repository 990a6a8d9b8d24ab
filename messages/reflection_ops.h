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

// Whether `message` (by address) is a sub-message of `root` at any depth, through set message
// fields, repeated elements and map values. A message is not its own descendant.
bool IsDescendant(const Message& root, const Message& message);

}  // namespace internal
}  // namespace KVTx_proto2
