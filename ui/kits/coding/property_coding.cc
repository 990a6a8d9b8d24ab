#include "ui/kits/coding/property_coding.h"

#include "platform/foundation/mutex.h"

#include <map>
#include <optional>
#include <vector>

namespace kvt_property_coding {

using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;
using platform::foundation::Value;

constexpr std::string_view kSecureCoding = "SecureCoding";
constexpr std::string_view kCoding = "Coding";
// Protocol inheritance is data from registrations; a cycle must not loop forever.
constexpr int kMaxProtocolDepth = 16;

struct Registry {
  platform::foundation::Mutex mutex;
  std::map<std::string, const ObjectClass*, std::less<>> classes GUARDED_BY(mutex);
  std::map<std::string, std::vector<std::string>, std::less<>> protocols GUARDED_BY(mutex) = {
      {std::string(kCoding), {}},
      {std::string(kSecureCoding), {std::string(kCoding)}},
  };
};

Registry& Shared() {
  static auto* registry = new Registry();
  return *registry;
}

const ObjectClass* ClassNamed(std::string_view name) {
  Registry& registry = Shared();
  platform::foundation::MutexLock lock(registry.mutex);
  auto it = registry.classes.find(name);
  return it == registry.classes.end() ? nullptr : it->second;
}

bool ProtocolExists(std::string_view name) {
  Registry& registry = Shared();
  platform::foundation::MutexLock lock(registry.mutex);
  return registry.protocols.contains(name);
}

bool ProtocolInheritsLocked(Registry& registry, std::string_view name, std::string_view target,
                            int depth) EXCLUSIVE_LOCKS_REQUIRED(registry.mutex) {
  if (name == target) return true;
  if (depth >= kMaxProtocolDepth) return false;
  auto it = registry.protocols.find(name);
  if (it == registry.protocols.end()) return false;
  for (const std::string& parent : it->second) {
    if (ProtocolInheritsLocked(registry, parent, target, depth + 1)) return true;
  }
  return false;
}

bool ProtocolInherits(std::string_view name, std::string_view target) {
  Registry& registry = Shared();
  platform::foundation::MutexLock lock(registry.mutex);
  return ProtocolInheritsLocked(registry, name, target, 0);
}

// The property-list kinds that stand for value classes in type encodings.
std::optional<std::vector<Value::Type>> ValueClassTypes(std::string_view name) {
  using T = Value::Type;
  if (name == "String") return std::vector<T>{T::kString};
  if (name == "Number") return std::vector<T>{T::kBool, T::kInt, T::kUInt, T::kDouble};
  if (name == "Array") return std::vector<T>{T::kArray};
  if (name == "Dictionary") return std::vector<T>{T::kDictionary};
  if (name == "Data") return std::vector<T>{T::kData};
  return std::nullopt;
}

// The plain value under `key` when it is of one of `types`; an object or another kind is left
// alone, so that the decoding does not fail.
std::optional<Value> DecodeValueOfTypes(KeyedUnarchiver& coder, std::string_view key,
                                        const std::vector<Value::Type>& types) {
  if (!coder.containsValueForKey(key) || coder.classNameForKey(key).has_value()) {
    return std::nullopt;
  }
  std::optional<Value> value = coder.decodeValue(key);
  if (!value.has_value()) return std::nullopt;
  for (Value::Type type : types) {
    if (value->type() == type) return value;
  }
  return std::nullopt;
}

// The object under `key` when its archived class is registered and `accept` takes it.
template <typename Accept>
std::shared_ptr<Object> DecodeObject(KeyedUnarchiver& coder, std::string_view key, Accept accept) {
  const std::optional<std::string_view> archived = coder.classNameForKey(key);
  if (!archived.has_value()) return nullptr;
  const ObjectClass* cls = ClassNamed(*archived);
  if (cls == nullptr || cls->decode == nullptr || !accept(*cls)) return nullptr;
  const ObjectClass* classes[] = {cls};
  return coder.decodeObjectOfClasses(classes, key);
}

// The attributes after the type, split at commas (the type itself may hold no comma).
std::vector<std::string_view> AttributeList(std::string_view attributes) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= attributes.size()) {
    size_t comma = attributes.find(',', start);
    if (comma == std::string_view::npos) comma = attributes.size();
    pieces.push_back(attributes.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

std::string_view TypeEncoding(std::string_view attributes) {
  const std::vector<std::string_view> pieces = AttributeList(attributes);
  if (pieces.empty() || pieces[0].size() < 2 || pieces[0][0] != 'T') return {};
  return pieces[0].substr(1);
}

bool IsNumericScalar(char type) {
  return std::string_view("BCILQScdfilqs").find(type) != std::string_view::npos;
}

void DecodeObjectProperty(KVTx_ZJCSKeyValueCoding& object, std::string_view name,
                          std::string_view attributes, KeyedUnarchiver& coder) {
  const size_t open = attributes.find('"');
  const size_t close =
      open == std::string_view::npos ? std::string_view::npos : attributes.find('"', open + 1);
  if (close != std::string_view::npos) {
    const std::string_view className = attributes.substr(open + 1, close - open - 1);
    if (auto types = ValueClassTypes(className)) {
      if (auto value = DecodeValueOfTypes(coder, name, *types)) object.setValueForKey(*value, name);
      return;
    }
    if (const ObjectClass* declared = ClassNamed(className)) {
      // Secure coding checks the class; plain coding does not. Either way only an object of
      // the declared class survives.
      if (!declared->conformsTo(kSecureCoding) && !declared->conformsTo(kCoding)) return;
      auto decoded = DecodeObject(
          coder, name, [declared](const ObjectClass& cls) { return cls.isSubclassOf(*declared); });
      if (decoded != nullptr) object.setValueForKey(std::move(decoded), name);
      return;
    }
  }
  // No class: the protocols in angle brackets decide.
  std::vector<std::string> protocols;
  for (size_t lt = attributes.find('<'); lt != std::string_view::npos;
       lt = attributes.find('<', lt + 1)) {
    const size_t gt = attributes.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    const std::string_view protocol = attributes.substr(lt + 1, gt - lt - 1);
    if (ProtocolExists(protocol)) protocols.emplace_back(protocol);
  }
  bool coding = false;
  for (const std::string& protocol : protocols) {
    if (ProtocolInherits(protocol, kSecureCoding) || ProtocolInherits(protocol, kCoding)) {
      coding = true;
    }
  }
  if (!coding) return;
  auto decoded = DecodeObject(coder, name, [&protocols](const ObjectClass& cls) {
    for (const std::string& protocol : protocols) {
      if (!cls.conformsTo(protocol)) return false;
    }
    return true;
  });
  if (decoded != nullptr) object.setValueForKey(std::move(decoded), name);
}

}  // namespace kvt_property_coding

void KVTx_ZJCSRegisterClass(const platform::foundation::ObjectClass& cls) {
  auto& registry = kvt_property_coding::Shared();
  platform::foundation::MutexLock lock(registry.mutex);
  registry.classes[std::string(cls.name)] = &cls;
}

void KVTx_ZJCSRegisterProtocol(std::string_view name, std::span<const std::string_view> inherits) {
  auto& registry = kvt_property_coding::Shared();
  platform::foundation::MutexLock lock(registry.mutex);
  registry.protocols[std::string(name)] =
      std::vector<std::string>(inherits.begin(), inherits.end());
}

bool ShouldSkipProperty(std::string_view name, const KVTx_ZJCSPropertyDeclaration& property,
                        const KVTx_ZJCSKeyValueCoding& instance,
                        const KVTx_ZJCSPropertyNames* excludedNames) {
  for (std::string_view own : {"superclass", "description", "debugDescription", "hash"}) {
    if (name == own) return true;
  }
  if (excludedNames != nullptr && excludedNames->contains(name)) return true;
  const std::vector<std::string_view> attributes =
      kvt_property_coding::AttributeList(property.attributes);
  for (size_t i = 1; i < attributes.size(); ++i) {
    if (!attributes[i].empty() && attributes[i][0] == 'G') {
      return !instance.respondsToSelector(attributes[i].substr(1));
    }
  }
  return !instance.respondsToSelector(name);
}

void KVTx_ZJCSEncodeProperties(const KVTx_ZJCSKeyValueCoding& object,
                               const platform::foundation::ObjectClass& cls,
                               platform::foundation::KeyedArchiver& coder,
                               const KVTx_ZJCSPropertyNames* excludedNames) {
  for (const KVTx_ZJCSPropertyDeclaration& property : object.declaredPropertiesOfClass(cls)) {
    if (ShouldSkipProperty(property.name, property, object, excludedNames)) continue;
    const KVTx_ZJCSPropertyValue value = object.valueForKey(property.name);
    if (const auto* plain = std::get_if<platform::foundation::Value>(&value)) {
      if (!plain->isNull()) coder.encodeValue(*plain, property.name);
    } else if (const auto* held =
                   std::get_if<std::shared_ptr<platform::foundation::Object>>(&value)) {
      // Only objects that can archive themselves are written; the archiver refuses the rest.
      if (*held != nullptr && dynamic_cast<const platform::foundation::Coding*>(held->get())) {
        coder.encodeObject(held->get(), property.name);
      }
    }
  }
}

void KVTx_ZJCSDecodeProperties(KVTx_ZJCSKeyValueCoding& object,
                               const platform::foundation::ObjectClass& cls,
                               platform::foundation::KeyedUnarchiver& coder,
                               const KVTx_ZJCSPropertyNames* excludedNames) {
  using namespace kvt_property_coding;
  for (const KVTx_ZJCSPropertyDeclaration& property : object.declaredPropertiesOfClass(cls)) {
    if (ShouldSkipProperty(property.name, property, object, excludedNames)) continue;
    const std::string_view type = TypeEncoding(property.attributes);
    if (type.empty()) continue;
    if (IsNumericScalar(type[0])) {
      if (auto number = DecodeValueOfTypes(coder, property.name, *ValueClassTypes("Number"))) {
        object.setValueForKey(*number, property.name);
      }
    } else if (type[0] == '@') {
      DecodeObjectProperty(object, property.name, property.attributes, coder);
    }
    // Structures, pointers, selectors, classes and C strings are not restored.
  }
}

void ZJCSVerifyClassRestorable(const platform::foundation::ObjectClass&) {}
