/*
 * Gives the process one tag object and carries that tag through keyed archives. The object holds
 * no data, so equality tests only the class: a decoded tag is a new allocation yet still equals
 * the singleton. Encoding writes one fixed string, and decoding demands that string back before it
 * makes an instance.
 */
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"

namespace {

constexpr char kCheckValueKey[] = "CheckValueKey";
constexpr char kCheckValue[] = "Velmora SDK Session ID";
constexpr std::string_view kMapSessionIDProtocols[] = {"KVTMapSessionID", "KVTx_SRLScopeTag", "Copying",
                                           "SecureCoding"};

}  // namespace

constinit const platform::foundation::ObjectClass KVTMapSessionID::kClass{
    "KVTMapSessionID", &platform::foundation::Object::kClass, kMapSessionIDProtocols, &KVTMapSessionID::Decode};

bool KVTMapSessionID::isEqual(const platform::foundation::Object* other) const {
  return other != nullptr && other->isKindOfClass(kClass);
}

std::shared_ptr<const KVTMapSessionID> KVTMapSessionID::copy() const {
  // shared_from_this needs an object already owned by a shared_ptr; both creation paths below use
  // make_shared.
  return std::static_pointer_cast<const KVTMapSessionID>(shared_from_this());
}

void KVTMapSessionID::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  coder.encodeString(kCheckValue, kCheckValueKey);
}

std::shared_ptr<platform::foundation::Object>
KVTMapSessionID::Decode(platform::foundation::KeyedUnarchiver& coder) {
  // A missing key, another string or a value of another type ends here.
  if (coder.decodeString(kCheckValueKey) != kCheckValue) return nullptr;
  return std::make_shared<KVTMapSessionID>(Private{});
}

const std::shared_ptr<KVTMapSessionID>& KVTMapSessionIDMake() {
  // Never destroyed: injections may run while static objects are being destroyed.
  static const auto* const identifier = new std::shared_ptr<KVTMapSessionID>(
      std::make_shared<KVTMapSessionID>(KVTMapSessionID::Private{}));
  return *identifier;
}

const std::shared_ptr<KVTMapSessionID>& SRLMakeKVTMapSessionIDForInjection() {
  return KVTMapSessionIDMake();
}
