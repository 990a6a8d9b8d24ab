#include "platform/foundation/object.h"

#include <doctest/doctest.h>

#include <memory>

namespace platform::foundation {
namespace {

class Base : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
class Derived final : public Base {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
constexpr std::string_view kBaseProtocols[] = {"Drawing"};
constexpr std::string_view kDerivedProtocols[] = {"Copying"};
constinit const ObjectClass Base::kClass{"Base", &Object::kClass, kBaseProtocols};
constinit const ObjectClass Derived::kClass{"Derived", &Base::kClass, kDerivedProtocols};

TEST_CASE("class records answer subclass and protocol questions through their superclasses") {
  struct Case {
    const ObjectClass& cls;
    const ObjectClass& other;
    bool subclass;
  };
  const Case cases[] = {
      {Derived::kClass, Base::kClass, true},  {Derived::kClass, Object::kClass, true},
      {Base::kClass, Derived::kClass, false}, {Base::kClass, Base::kClass, true},
      {Object::kClass, Base::kClass, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cls.name);
    CAPTURE(c.other.name);
    CHECK(c.cls.isSubclassOf(c.other) == c.subclass);
  }
  Derived derived;
  CHECK(derived.isKindOfClass(Base::kClass));
  CHECK(derived.conformsToProtocol("Drawing"));
  CHECK(derived.conformsToProtocol("Copying"));
  CHECK(!Base().conformsToProtocol("Copying"));
  CHECK(derived.className() == "Derived");
}

TEST_CASE("objects are equal to themselves only, unless they say otherwise") {
  auto a = std::make_shared<Base>();
  auto b = std::make_shared<Base>();
  CHECK(ObjectsEqual(nullptr, nullptr));
  CHECK(ObjectsEqual(a.get(), a.get()));
  CHECK(!ObjectsEqual(a.get(), b.get()));
  CHECK(!ObjectsEqual(a.get(), nullptr));
  CHECK(a->description() == "<Base: " + PointerString(a.get()) + ">");
}

}  // namespace
}  // namespace platform::foundation
