#pragma once

// Archiving an object's declared properties: KVTx_ZJCSEncodeProperties writes the value of
// every eligible property a class declares into a keyed archive under the property's name, and
// KVTx_ZJCSDecodeProperties reads them back, choosing how to decode each from its declared
// type and dropping values of the wrong type. Missing keys, wrong types and values that cannot
// be coded are skipped silently: the property keeps the value it had.
//
// The run-time reflection the coder reads is supplied by the coded object
// (KVTx_ZJCSKeyValueCoding): the properties a class itself declares (not its superclasses'),
// whether instances answer a selector, and key-value access. Each declaration has a name and an
// attribute string: "T" and the type encoding, then ",<attribute>"s, where "G<name>" names a
// custom getter. Numeric scalars are encoded by one letter ("B C I L Q S c d f i l q s"); object
// types are "@", "@\"Class\"", "@\"<Protocol>\"" or "@\"Class<Protocol>\"".
//
// Class names in object types are looked up among the classes registered here and among the
// property-list value classes "String", "Number", "Array", "Dictionary" and "Data", which adopt
// secure coding. Protocol names are those registered here, with "Coding" and "SecureCoding"
// (which inherits "Coding") known from the start.
//
// Threads: the coding functions are stateless; the registries may be used from any thread.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct KVTx_ZJCSPropertyDeclaration {
  std::string_view name;
  std::string_view attributes;
};

// A property's value under key-value access: nothing, a property-list value (numbers box
// numeric scalars) or an object.
using KVTx_ZJCSPropertyValue = std::variant<std::monostate, platform::foundation::Value,
                                            std::shared_ptr<platform::foundation::Object>>;

// What the coder asks of the object it codes.
class KVTx_ZJCSKeyValueCoding {
 public:
  virtual ~KVTx_ZJCSKeyValueCoding() = default;

  // The properties `cls` itself declares, in declaration order (none for a class it does not
  // know).
  virtual std::span<const KVTx_ZJCSPropertyDeclaration>
  declaredPropertiesOfClass(const platform::foundation::ObjectClass& cls) const = 0;
  virtual bool respondsToSelector(std::string_view selector) const = 0;
  virtual KVTx_ZJCSPropertyValue valueForKey(std::string_view key) const = 0;
  // Only values the coder found of the declared type arrive here.
  virtual void setValueForKey(KVTx_ZJCSPropertyValue value, std::string_view key) = 0;
};

using KVTx_ZJCSPropertyNames = std::set<std::string, std::less<>>;

// Makes a class findable by name in object type encodings.
void KVTx_ZJCSRegisterClass(const platform::foundation::ObjectClass& cls);
// Makes a protocol findable by name, with the protocols it inherits.
void KVTx_ZJCSRegisterProtocol(std::string_view name, std::span<const std::string_view> inherits);

void KVTx_ZJCSEncodeProperties(const KVTx_ZJCSKeyValueCoding& object,
                               const platform::foundation::ObjectClass& cls,
                               platform::foundation::KeyedArchiver& coder,
                               const KVTx_ZJCSPropertyNames* excludedNames);
void KVTx_ZJCSDecodeProperties(KVTx_ZJCSKeyValueCoding& object,
                               const platform::foundation::ObjectClass& cls,
                               platform::foundation::KeyedUnarchiver& coder,
                               const KVTx_ZJCSPropertyNames* excludedNames);

// True when the property is left out: the root object's own names, an excluded name, or a
// property whose getter instances do not answer (declared without an implementation).
bool ShouldSkipProperty(std::string_view name, const KVTx_ZJCSPropertyDeclaration& property,
                        const KVTx_ZJCSKeyValueCoding& instance,
                        const KVTx_ZJCSPropertyNames* excludedNames);

// Kept for callers that check a class before archiving it; it has no effect.
void ZJCSVerifyClassRestorable(const platform::foundation::ObjectClass& cls);
