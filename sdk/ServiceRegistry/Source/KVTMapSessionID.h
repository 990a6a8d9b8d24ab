#pragma once

// The map session identifier: the tag of every session-scoped service of the registry. The
// kit has one map session per process, so the identifier is a process-wide singleton, and all
// identifiers are equal to each other (hash 7): an identifier decoded from an archive reaches
// the same scope as the process's own. Archives of an identifier carry a check value, and one
// without it (or with another) decodes to nothing.
//
// Thread safety: immutable; the singleton is made once, thread-safely.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"

#include <memory>

class KVTMapSessionID final : public platform::foundation::Object,
                              public platform::foundation::Coding {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTMapSessionID(Private) {}

  // Every identifier or subclass instance; never null or any other object.
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override { return 7; }
  // Copies are the object itself.
  std::shared_ptr<const KVTMapSessionID> copy() const;

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;

 private:
  friend const std::shared_ptr<KVTMapSessionID>& KVTMapSessionIDMake();
  static std::shared_ptr<platform::foundation::Object>
  Decode(platform::foundation::KeyedUnarchiver& coder);
};

// The process's identifier: the same object on every call, never released.
const std::shared_ptr<KVTMapSessionID>& KVTMapSessionIDMake();
// What session-scoped injectors without an argument use: KVTMapSessionIDMake().
const std::shared_ptr<KVTMapSessionID>& SRLMakeKVTMapSessionIDForInjection();
