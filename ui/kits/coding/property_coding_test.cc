#include "ui/kits/coding/property_coding.h"

#include <doctest/doctest.h>

#include <map>
#include <optional>
#include <string>

namespace kvt_property_coding_test {

using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;
using platform::foundation::Value;

// A small codable value that properties can hold.
class Tag final : public Object, public platform::foundation::Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  explicit Tag(std::string label) : label(std::move(label)) {}
  void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeString(label, "label"); }
  static std::shared_ptr<Object> decode(KeyedUnarchiver& coder) {
    return std::make_shared<Tag>(coder.decodeString("label").value_or(""));
  }
  std::string label;
};
constexpr std::string_view kTagProtocols[] = {"Coding", "SecureCoding", "Tagging"};
constinit const ObjectClass Tag::kClass{"PropertyCodingTag", &Object::kClass, kTagProtocols,
                                        &Tag::decode};

// Another codable class, of the wrong type for the tag properties.
class Stamp final : public Object, public platform::foundation::Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  void encodeWithCoder(KeyedArchiver&) const override {}
  static std::shared_ptr<Object> decode(KeyedUnarchiver&) { return std::make_shared<Stamp>(); }
};
constexpr std::string_view kStampProtocols[] = {"Coding", "SecureCoding"};
constinit const ObjectClass Stamp::kClass{"PropertyCodingStamp", &Object::kClass, kStampProtocols,
                                          &Stamp::decode};

constexpr KVTx_ZJCSPropertyDeclaration kPinProperties[] = {
    {"title", "T@\"String\",C,N"},
    {"count", "Ti,N"},
    {"ratio", "Td,N"},
    {"origin", "T{Point=dd},N"},
    {"hash", "TQ,R,N"},
    {"description", "T@\"String\",R,C"},
    {"secret", "T@\"String\",C,N"},
    {"unimplemented", "T@\"String\",C,N"},
    {"custom", "TB,N,GisCustom"},
    {"tag", "T@\"PropertyCodingTag\",&,N"},
    {"tagged", "T@\"<Tagging>\",&,N"},
    {"anything", "T@,&,N"},
};
constexpr KVTx_ZJCSPropertyDeclaration kSubPinProperties[] = {{"extra", "T@\"String\",C,N"}};

const KVTx_ZJCSPropertyNames kExcluded = {"secret"};

// Properties kept by name; the class answers every getter but "unimplemented".
class Pin : public Object, public platform::foundation::Coding, public KVTx_ZJCSKeyValueCoding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  std::span<const KVTx_ZJCSPropertyDeclaration>
  declaredPropertiesOfClass(const ObjectClass& cls) const override {
    if (&cls == &kClass) return kPinProperties;
    if (&cls == &kSubClass) return kSubPinProperties;
    return {};
  }
  bool respondsToSelector(std::string_view selector) const override {
    return selector != "unimplemented" && selector != "custom";
  }
  KVTx_ZJCSPropertyValue valueForKey(std::string_view key) const override {
    auto it = values.find(key);
    return it == values.end() ? KVTx_ZJCSPropertyValue() : it->second;
  }
  void setValueForKey(KVTx_ZJCSPropertyValue value, std::string_view key) override {
    values[std::string(key)] = std::move(value);
  }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    KVTx_ZJCSEncodeProperties(*this, kClass, coder, &kExcluded);
  }
  static std::shared_ptr<Object> decode(KeyedUnarchiver& coder) {
    auto pin = std::make_shared<Pin>();
    KVTx_ZJCSDecodeProperties(*pin, kClass, coder, &kExcluded);
    return pin;
  }

  static const ObjectClass kSubClass;
  std::map<std::string, KVTx_ZJCSPropertyValue, std::less<>> values;
};
constexpr std::string_view kPinProtocols[] = {"Coding", "SecureCoding"};
constinit const ObjectClass Pin::kClass{"PropertyCodingPin", &Object::kClass, kPinProtocols,
                                        &Pin::decode};
constinit const ObjectClass Pin::kSubClass{"PropertyCodingSubPin", &Pin::kClass};

std::shared_ptr<Pin> RoundTrip(const Pin& pin) {
  std::optional<platform::foundation::Error> error;
  auto data = KeyedArchiver::archivedDataWithRootObject(pin, &error);
  REQUIRE(data != nullptr);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Pin>(*data, &error);
  REQUIRE(back != nullptr);
  return back;
}

const Value* PlainValue(const Pin& pin, std::string_view key) {
  auto it = pin.values.find(key);
  return it == pin.values.end() ? nullptr : std::get_if<Value>(&it->second);
}

std::shared_ptr<Object> ObjectValue(const Pin& pin, std::string_view key) {
  auto it = pin.values.find(key);
  if (it == pin.values.end()) return nullptr;
  auto* held = std::get_if<std::shared_ptr<Object>>(&it->second);
  return held == nullptr ? nullptr : *held;
}

struct Registered {
  Registered() {
    KVTx_ZJCSRegisterClass(Tag::kClass);
    KVTx_ZJCSRegisterClass(Stamp::kClass);
    const std::string_view inherits[] = {"SecureCoding"};
    KVTx_ZJCSRegisterProtocol("Tagging", inherits);
  }
};

TEST_CASE("eligible properties round-trip by declared type") {
  Registered registered;
  Pin pin;
  pin.values["title"] = Value("Harbour");
  pin.values["count"] = Value(int64_t{42});
  pin.values["ratio"] = Value(0.5);
  pin.values["tag"] = std::make_shared<Tag>("blue");
  pin.values["tagged"] = std::make_shared<Tag>("red");
  auto back = RoundTrip(pin);
  REQUIRE(PlainValue(*back, "title") != nullptr);
  CHECK(*PlainValue(*back, "title") == Value("Harbour"));
  CHECK(*PlainValue(*back, "count") == Value(int64_t{42}));
  CHECK(*PlainValue(*back, "ratio") == Value(0.5));
  auto tag = std::dynamic_pointer_cast<Tag>(ObjectValue(*back, "tag"));
  REQUIRE(tag != nullptr);
  CHECK(tag->label == "blue");
  auto tagged = std::dynamic_pointer_cast<Tag>(ObjectValue(*back, "tagged"));
  REQUIRE(tagged != nullptr);
  CHECK(tagged->label == "red");
}

TEST_CASE("own names, excluded names and unimplemented getters are neither written nor read") {
  Registered registered;
  Pin pin;
  for (const char* name : {"hash", "description", "secret", "unimplemented", "custom"}) {
    pin.values[name] = Value("x");
  }
  pin.values["anything"] = std::make_shared<Tag>("plain id");
  pin.values["origin"] = Value(platform::foundation::Dictionary{{"x", Value(1.0)}});
  auto back = RoundTrip(pin);
  // Structures are written but not restored; a plain id property has no type to decode by.
  CHECK(back->values.empty());

  struct Case {
    KVTx_ZJCSPropertyDeclaration property;
    bool skipped;
  };
  const Case cases[] = {
      {{"hash", "TQ"}, true},
      {{"superclass", "T#"}, true},
      {{"debugDescription", "T@\"String\""}, true},
      {{"secret", "T@\"String\""}, true},
      {{"unimplemented", "T@\"String\""}, true},
      // With a custom getter only the getter counts, not the property's own name.
      {{"custom", "TB,GisCustom"}, false},
      {{"title", "T@\"String\",Gunimplemented"}, true},
      {{"title", "T@\"String\""}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.property.name);
    CAPTURE(c.property.attributes);
    CHECK(ShouldSkipProperty(c.property.name, c.property, pin, &kExcluded) == c.skipped);
  }
}

TEST_CASE("values of the wrong type are dropped and the rest still decodes") {
  Registered registered;
  Pin pin;
  pin.values["title"] = Value(int64_t{5});                // a number under a string
  pin.values["count"] = Value("many");                    // a string under an integer
  pin.values["tag"] = std::make_shared<Stamp>();          // another class under a tag
  pin.values["tagged"] = std::make_shared<Stamp>();       // not conforming to the protocol
  pin.values["ratio"] = std::make_shared<Tag>("object");  // an object under a double
  pin.values["anything"] = Value(1.0);
  auto back = RoundTrip(pin);
  CHECK(back->values.empty());
}

TEST_CASE("only the properties the named class itself declares are coded") {
  Registered registered;
  std::optional<platform::foundation::Error> error;
  // Written through the subclass's list: only "extra" goes into the archive.
  class SubPinCoder final : public Pin {
   public:
    void encodeWithCoder(KeyedArchiver& coder) const override {
      KVTx_ZJCSEncodeProperties(*this, Pin::kSubClass, coder, nullptr);
    }
  } sub;
  sub.values["title"] = Value("from the superclass");
  sub.values["extra"] = Value("own");
  auto data = KeyedArchiver::archivedDataWithRootObject(sub, &error);
  REQUIRE(data != nullptr);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Pin>(*data, &error);
  REQUIRE(back != nullptr);
  // Read back through the superclass's list, which does not hold "extra": nothing is set.
  CHECK(back->values.empty());
}

}  // namespace kvt_property_coding_test
