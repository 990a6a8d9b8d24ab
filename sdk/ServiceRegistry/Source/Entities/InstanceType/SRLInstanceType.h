#pragma once

// What an API or an implementation is: a class, a protocol, or a class constrained to a
// protocol. The registry checks with them that an implementation fits its API before binding
// it. Classes are class records; protocols are names (ObjectClass in object.h).
//
// Thread safety: immutable objects; copying one returns the object itself.

#include "platform/foundation/object.h"

#include <memory>
#include <string>
#include <string_view>

class KVTx_SRLInstanceType : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Whether instances of `cls` are of this type.
  virtual bool
  doesRepresentSupertypeOfClass(const platform::foundation::ObjectClass& cls) const = 0;
};

class KVTx_SRLClassType final : public KVTx_SRLInstanceType {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null (reported) for a null class.
  static std::shared_ptr<KVTx_SRLClassType>
  initWithClass(const platform::foundation::ObjectClass* cls);
  KVTx_SRLClassType(Private, const platform::foundation::ObjectClass& cls) : class_(cls) {}

  const platform::foundation::ObjectClass& concreteClass() const { return class_; }
  bool doesRepresentSupertypeOfClass(const platform::foundation::ObjectClass& cls) const override;
  std::string description() const override { return std::string(class_.name); }
  size_t hash() const override;
  bool isEqual(const platform::foundation::Object* other) const override;

 private:
  const platform::foundation::ObjectClass& class_;
};

class KVTx_SRLProtocolType final : public KVTx_SRLInstanceType {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null (reported) for an empty protocol name. The name is not copied: it must be static.
  static std::shared_ptr<KVTx_SRLProtocolType> initWithProtocol(std::string_view protocol);
  KVTx_SRLProtocolType(Private, std::string_view protocol) : protocol_(protocol) {}

  std::string_view concreteProtocol() const { return protocol_; }
  bool doesRepresentSupertypeOfClass(const platform::foundation::ObjectClass& cls) const override;
  std::string description() const override { return "id<" + std::string(protocol_) + ">"; }
  size_t hash() const override;
  bool isEqual(const platform::foundation::Object* other) const override;

 private:
  const std::string_view protocol_;
};

class KVTx_SRLClassProtocolType final : public KVTx_SRLInstanceType {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null (reported) when either is missing.
  static std::shared_ptr<KVTx_SRLClassProtocolType>
  initWithClass(const platform::foundation::ObjectClass* cls, std::string_view protocol);
  KVTx_SRLClassProtocolType(Private, const platform::foundation::ObjectClass& cls,
                            std::string_view protocol)
      : class_(cls), protocol_(protocol) {}

  const platform::foundation::ObjectClass& concreteClass() const { return class_; }
  std::string_view concreteProtocol() const { return protocol_; }
  bool doesRepresentSupertypeOfClass(const platform::foundation::ObjectClass& cls) const override;
  std::string description() const override;
  size_t hash() const override;
  bool isEqual(const platform::foundation::Object* other) const override;

 private:
  const platform::foundation::ObjectClass& class_;
  const std::string_view protocol_;
};

// Both: a class-protocol type; only a protocol (non-empty): a protocol type; only a class: a
// class type; neither: reported, null.
std::shared_ptr<KVTx_SRLInstanceType>
SRLMakeInstanceTypeContainer(const platform::foundation::ObjectClass* cls,
                             std::string_view protocol);
