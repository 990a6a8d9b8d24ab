#pragma once

// A tag set that can travel to another process (UI-test tooling asks a test host's registry
// for services by identifier string): the tags as an array, archived under "kTagsID".
// Decoding accepts the scope tag classes of SRLScopeTagClasses().
//
// Thread safety: immutable.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include <memory>
#include <span>
#include <vector>

// The classes whose objects may be decoded as scope tags.
std::span<const platform::foundation::ObjectClass* const> SRLScopeTagClasses();

class KVTx_SRLScopeTagSetCodableWrapper final : public platform::foundation::Object,
                                                public platform::foundation::Coding {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Tags = std::vector<std::shared_ptr<platform::foundation::Object>>;

  // Null (reported) without tags.
  static std::shared_ptr<KVTx_SRLScopeTagSetCodableWrapper>
  initWithTags(const std::optional<Tags>& tags);
  static std::shared_ptr<KVTx_SRLScopeTagSetCodableWrapper>
  initWithTagSet(const SRLScopeTagSet& set);
  KVTx_SRLScopeTagSetCodableWrapper(Private, Tags tags) : tags_(std::move(tags)) {}

  const Tags& tags() const { return tags_; }
  // Travels by value, not as a proxy to this process's object.
  bool isPassedByValue() const { return true; }

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  std::string description() const override;

 private:
  static std::shared_ptr<platform::foundation::Object>
  Decode(platform::foundation::KeyedUnarchiver& coder);
  const Tags tags_;
};
