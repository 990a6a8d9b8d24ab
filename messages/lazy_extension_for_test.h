/*
 * Keeps a message extension in two forms: the payload bytes as they arrived, and a message built
 * from them on the first call that needs one. Parsing appends to the bytes and builds nothing.
 * Once the message exists, size and output are taken from it, and until then from the bytes, so
 * the two calls agree on the length written.
 */
#pragma once

// A holder of a lazily parsed message extension for tests: it keeps the payload as bytes until
// the message is asked for. The runtime makes no lazy holders of its own, so tests install this
// one through ExtensionSet::maybe_create_lazy_extension_. It ignores arenas: use it on heap
// messages only.

#include "messages/extension_set.h"
#include "messages/io/coded_stream.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"

#include <string>
#include <utility>

namespace kvt_test {

class BytesLazyExtension final : public KVTx_proto2::internal::ExtensionSet::LazyMessageExtension {
 public:
  using MessageLite = KVTx_proto2::KVTx_MessageLite;
  using Arena = KVTx_proto2::Arena;

  ~BytesLazyExtension() override { delete message_; }

  LazyMessageExtension* Clone(Arena*, const LazyMessageExtension& other, Arena*) const override {
    auto* copy = new BytesLazyExtension();
    copy->payload_ = static_cast<const BytesLazyExtension&>(other).payload_;
    return copy;
  }
  // The first call builds and stores the message; later calls return the same object, so a
  // reference stays good while the message is held.
  const MessageLite& GetMessage(const MessageLite& prototype, Arena*) const override {
    if (message_ == nullptr) {
      // Made on the heap whatever the arena argument, because the destructor deletes it.
      message_ = prototype.New(nullptr);
      message_->ParsePartialFromString(payload_);
    }
    return *message_;
  }
  // Parses nothing: the empty prototype while the bytes are still unparsed.
  const MessageLite& GetMessageIgnoreUnparsed(const MessageLite& prototype, Arena*) const override {
    return message_ != nullptr ? *message_ : prototype;
  }
  MessageLite* MutableMessage(const MessageLite& prototype, Arena* arena) override {
    // The object is held through a non-const pointer, so the cast only removes what GetMessage's
    // return type added.
    return const_cast<MessageLite*>(&GetMessage(prototype, arena));
  }
  void SetAllocatedMessage(MessageLite* message, Arena*) override {
    // Takes ownership. The new message must come from the heap and differ from the one held, which
    // is deleted first.
    delete message_;
    message_ = message;
  }
  void UnsafeArenaSetAllocatedMessage(MessageLite* message, Arena* arena) override {
    SetAllocatedMessage(message, arena);
  }
  MessageLite* ReleaseMessage(const MessageLite& prototype, Arena* arena) override {
    MutableMessage(prototype, arena);
    // The exchange leaves null behind, so the destructor does not delete what the caller now owns.
    return std::exchange(message_, nullptr);
  }
  MessageLite* UnsafeArenaReleaseMessage(const MessageLite& prototype, Arena* arena) override {
    return ReleaseMessage(prototype, arena);
  }
  bool HasUnparsed() const override { return message_ == nullptr; }
  bool IsInitialized(const MessageLite*, Arena*) const override { return true; }
  bool IsEagerSerializeSafe(const MessageLite*, Arena*) const override { return true; }
  size_t ByteSizeLong() const override {
    return message_ != nullptr ? message_->ByteSizeLong() : payload_.size();
  }
  size_t SpaceUsedLong() const override { return sizeof(*this) + payload_.size(); }
  int UnparsedSizeOrMessage() const override { return static_cast<int>(payload_.size()); }
  void MergeFrom(const MessageLite*, const LazyMessageExtension& other, Arena*, Arena*) override {
    payload_ += static_cast<const BytesLazyExtension&>(other).payload_;
  }
  void MergeFromMessage(const MessageLite& message, Arena*) override {
    payload_ += message.SerializeAsString();
  }
  void Clear() override { payload_.clear(); }
  const char* _InternalParse(const MessageLite&, Arena*, const char* ptr,
                             KVTx_proto2::internal::ParseContext* ctx) override {
    // The input may hand the payload over in several chunks, so each one is appended.
    return ctx->AppendUntilEnd(ptr, [this](const char* p, int n) { payload_.append(p, n); });
  }
  uint8_t* WriteMessageToArray(const MessageLite*, int number, uint8_t* target,
                               KVTx_proto2::io::EpsCopyOutputStream* stream) const override {
    // Must pick the same form as ByteSizeLong, or the size computed beforehand would not fit what
    // is written.
    const std::string bytes = message_ != nullptr ? message_->SerializeAsString() : payload_;
    return stream->WriteString(static_cast<uint32_t>(number), bytes, target);
  }

 private:
  std::string payload_;
  mutable MessageLite* message_ = nullptr;
};

}  // namespace kvt_test
