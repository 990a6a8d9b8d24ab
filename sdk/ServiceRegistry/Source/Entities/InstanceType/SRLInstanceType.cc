/*
 * Describes a type by a class record, a protocol name or both, and answers whether a given class
 * fits it. The factories turn away missing parts before construction, so the queries, hashes and
 * comparisons use their fields unchecked. Classes are compared by address and protocols by text,
 * and the hashes follow the same split. SRLMakeInstanceTypeContainer picks the kind from the parts
 * it receives.
 */
#include "sdk/ServiceRegistry/Source/Entities/InstanceType/SRLInstanceType.h"

#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

#include <functional>

using platform::foundation::Object;
using platform::foundation::ObjectClass;

// constinit rules out dynamic initialisation, so these records are ready before static
// constructors in other sources run.
constinit const ObjectClass KVTx_SRLInstanceType::kClass{"KVTx_SRLInstanceType", &Object::kClass};
namespace {
constexpr std::string_view kInstanceTypeProtocols[] = {"KVTx_SRLInstanceType", "Copying"};
}  // namespace
constinit const ObjectClass KVTx_SRLClassType::kClass{
    "KVTx_SRLClassType", &KVTx_SRLInstanceType::kClass, kInstanceTypeProtocols};
constinit const ObjectClass KVTx_SRLProtocolType::kClass{
    "KVTx_SRLProtocolType", &KVTx_SRLInstanceType::kClass, kInstanceTypeProtocols};
constinit const ObjectClass KVTx_SRLClassProtocolType::kClass{
    "KVTx_SRLClassProtocolType", &KVTx_SRLInstanceType::kClass, kInstanceTypeProtocols};

namespace {

// Hashes the address to agree with isEqual: two records that merely share a name are different
// classes.
size_t ClassHash(const ObjectClass& cls) {
  return std::hash<const void*>()(&cls);
}
size_t ProtocolHash(std::string_view protocol) {
  return std::hash<std::string_view>()(protocol);
}

}  // namespace

std::shared_ptr<KVTx_SRLClassType> KVTx_SRLClassType::initWithClass(const ObjectClass* cls) {
  if (cls == nullptr) {
    SRL_REPORT("SRLClassType's concreteClass must not be nil.");
    return nullptr;
  }
  return std::make_shared<KVTx_SRLClassType>(Private{}, *cls);
}

bool KVTx_SRLClassType::doesRepresentSupertypeOfClass(const ObjectClass& cls) const {
  // The direction matters: a type holding Shape accepts its subclass Circle, but a type holding
  // Circle does not accept Shape.
  return cls.isSubclassOf(class_);
}

size_t KVTx_SRLClassType::hash() const {
  return ClassHash(class_);
}

bool KVTx_SRLClassType::isEqual(const Object* other) const {
  // Comparing class records makes the cast below valid and keeps a class type unequal to a
  // class-protocol type over the same class.
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  return &static_cast<const KVTx_SRLClassType*>(other)->class_ == &class_;
}

std::shared_ptr<KVTx_SRLProtocolType>
KVTx_SRLProtocolType::initWithProtocol(std::string_view protocol) {
  if (protocol.empty()) {
    SRL_REPORT("SRLProtocolType's concreteProtocol must not be nil.");
    return nullptr;
  }
  return std::make_shared<KVTx_SRLProtocolType>(Private{}, protocol);
}

bool KVTx_SRLProtocolType::doesRepresentSupertypeOfClass(const ObjectClass& cls) const {
  return cls.conformsTo(protocol_);
}

size_t KVTx_SRLProtocolType::hash() const {
  return ProtocolHash(protocol_);
}

bool KVTx_SRLProtocolType::isEqual(const Object* other) const {
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  return static_cast<const KVTx_SRLProtocolType*>(other)->protocol_ == protocol_;
}

std::shared_ptr<KVTx_SRLClassProtocolType>
KVTx_SRLClassProtocolType::initWithClass(const ObjectClass* cls, std::string_view protocol) {
  if (cls == nullptr || protocol.empty()) {
    SRL_REPORT("concreteClass and concreteProtocol must be provided.");
    return nullptr;
  }
  return std::make_shared<KVTx_SRLClassProtocolType>(Private{}, *cls, protocol);
}

bool KVTx_SRLClassProtocolType::doesRepresentSupertypeOfClass(const ObjectClass& cls) const {
  // Both halves must hold: for Text<Drawing>, the class Text passes the first test but is refused
  // when it does not conform to Drawing.
  return cls.isSubclassOf(class_) && cls.conformsTo(protocol_);
}

std::string KVTx_SRLClassProtocolType::description() const {
  return std::string(class_.name) + "<" + std::string(protocol_) + ">";
}

size_t KVTx_SRLClassProtocolType::hash() const {
  // Uses the same two parts as isEqual, so equal pairs hash alike; an overflowing size_t simply
  // wraps.
  return ClassHash(class_) + ProtocolHash(protocol_) * 41;
}

bool KVTx_SRLClassProtocolType::isEqual(const Object* other) const {
  if (other == nullptr || &other->objectClass() != &kClass) return false;
  const auto* type = static_cast<const KVTx_SRLClassProtocolType*>(other);
  return &type->class_ == &class_ && type->protocol_ == protocol_;
}

std::shared_ptr<KVTx_SRLInstanceType> SRLMakeInstanceTypeContainer(const ObjectClass* cls,
                                                                   std::string_view protocol) {
  // The pair must be tested first, since the protocol test below would also match and drop the
  // class: Shape with Drawing would become id<Drawing>.
  if (cls != nullptr && !protocol.empty()) {
    return KVTx_SRLClassProtocolType::initWithClass(cls, protocol);
  }
  if (!protocol.empty()) return KVTx_SRLProtocolType::initWithProtocol(protocol);
  if (cls != nullptr) return KVTx_SRLClassType::initWithClass(cls);
  SRL_REPORT("Either instanceClass or instanceProtocol must be provided.");
  return nullptr;
}
