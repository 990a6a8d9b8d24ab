/*
 * Wraps the tags of a scope tag set in an object that can be archived, compared and hashed. Unlike
 * the set, it shares ownership of its tags. Encoding and decoding meet through one key, and both a
 * tag set and a decoded list pass through initWithTags.
 */
#include "sdk/ServiceRegistry/Source/SRLScopeTagSetCodableWrapper.h"

#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

// Written into archives, so changing it would cut off data encoded earlier.
constexpr char kTagsKey[] = "kTagsID";
constexpr std::string_view kSRLScopeTagSetCodableWrapperProtocols[] = {"SecureCoding"};
// The classes Decode allows for archived tags.
constexpr const ObjectClass* kTagClasses[] = {&KVTMapSessionID::kClass};

}  // namespace

constinit const ObjectClass KVTx_SRLScopeTagSetCodableWrapper::kClass{
    "KVTx_SRLScopeTagSetCodableWrapper", &Object::kClass, kSRLScopeTagSetCodableWrapperProtocols,
    &KVTx_SRLScopeTagSetCodableWrapper::Decode};

std::span<const ObjectClass* const> SRLScopeTagClasses() {
  return kTagClasses;
}

std::shared_ptr<KVTx_SRLScopeTagSetCodableWrapper>
KVTx_SRLScopeTagSetCodableWrapper::initWithTags(const std::optional<Tags>& tags) {
  // Only an absent list is refused; an empty one is valid and stands for zero tags.
  if (!tags) {
    SRL_REPORT("SRLScopeTagSetCodableWrapper requires non-nil tags.");
    return nullptr;
  }
  return std::make_shared<KVTx_SRLScopeTagSetCodableWrapper>(Private{}, *tags);
}

std::shared_ptr<KVTx_SRLScopeTagSetCodableWrapper>
KVTx_SRLScopeTagSetCodableWrapper::initWithTagSet(const SRLScopeTagSet& set) {
  return initWithTags(SRLScopeTagSetMakeArray(set));
}

void KVTx_SRLScopeTagSetCodableWrapper::encodeWithCoder(
    platform::foundation::KeyedArchiver& coder) const {
  coder.encodeObjects(tags_, kTagsKey);
}

std::shared_ptr<Object>
KVTx_SRLScopeTagSetCodableWrapper::Decode(platform::foundation::KeyedUnarchiver& coder) {
  auto tags = coder.decodeArrayOfObjectsOfClasses(SRLScopeTagClasses(), kTagsKey);
  // Returns before initWithTags, so a failed decode does not add the non-nil tags report.
  if (!tags) return nullptr;
  return initWithTags(*tags);
}

bool KVTx_SRLScopeTagSetCodableWrapper::isEqual(const Object* other) const {
  if (other == this) return true;
  // The exact class is required, which makes the cast below valid.
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  const Tags& o = static_cast<const KVTx_SRLScopeTagSetCodableWrapper*>(other)->tags_;
  if (o.size() != tags_.size()) return false;
  for (size_t i = 0; i < o.size(); ++i) {
    if (!platform::foundation::ObjectsEqual(o[i].get(), tags_[i].get())) return false;
  }
  return true;
}

size_t KVTx_SRLScopeTagSetCodableWrapper::hash() const {
  size_t hash = 2147483647;
  // A null tag counts as 0 but keeps its position. Without nulls the result equals
  // SRLScopeTagSetHash for the same tags.
  for (const auto& tag : tags_) hash = (tag != nullptr ? tag->hash() : 0) + hash * 41;
  return hash;
}

std::string KVTx_SRLScopeTagSetCodableWrapper::description() const {
  std::string list = "(";
  for (size_t i = 0; i < tags_.size(); ++i) {
    list += (i == 0 ? "" : ", ") + (tags_[i] != nullptr ? tags_[i]->description() : "(null)");
  }
  list += ")";
  return std::string(className()) + "<tags: " + list + ">";
}
