// The lazy field's operations that name the message type by a descriptor: the prototype comes
// from the factory, the work from the by-prototype operations.

#include "messages/check_failure.h"
#include "messages/full/message.h"
#include "messages/lazy_field.h"

namespace KVTx_proto2::internal {
namespace {

const Message& PrototypeOf(const Descriptor* type, MessageFactory* factory) {
  const Message* const prototype = factory->GetPrototype(type);
  KVTX_PROTO_CHECK(prototype != nullptr, "the factory has no prototype of the lazy field's type");
  return *prototype;
}

}  // namespace

const Message& LazyField::GetDynamic(const Descriptor* type, MessageFactory* factory,
                                     Arena* arena) const {
  return static_cast<const Message&>(GetByPrototype(PrototypeOf(type, factory), arena));
}

const Message& LazyField::GetIgnoreUnparsedDynamic(const Descriptor* type, MessageFactory* factory,
                                                   Arena* arena) const {
  return static_cast<const Message&>(
      GetIgnoreUnparsedByPrototype(PrototypeOf(type, factory), arena));
}

Message* LazyField::MutableDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena) {
  return static_cast<Message*>(MutableByPrototype(PrototypeOf(type, factory), arena));
}

Message* LazyField::ReleaseDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena) {
  return static_cast<Message*>(ReleaseByPrototype(PrototypeOf(type, factory), arena));
}

Message* LazyField::UnsafeArenaReleaseDynamic(const Descriptor* type, MessageFactory* factory,
                                              Arena* arena) {
  return static_cast<Message*>(UnsafeArenaReleaseByPrototype(PrototypeOf(type, factory), arena));
}

}  // namespace KVTx_proto2::internal
