#pragma once

// The root of the platform object layer. Its classes are C++ classes derived from `Object`,
// made with std::make_shared and held by std::shared_ptr; each carries a class record that the
// run time reads where the layer decides by class or protocol at run time: which class an
// archive may decode into, whether a service implementation fits its interface, the class name
// a description starts with.
//
// A class record names the class, points at its superclass's record and lists the protocols
// the class adopts by name (inherited protocols included). A protocol is identified by its
// name alone. Records are constant data, defined once beside their class:
//
//   class Clock : public Object, public TimingClock {
//    public:
//     static const ObjectClass kClass;
//     const ObjectClass& objectClass() const override { return kClass; }
//   };
//   constexpr std::string_view kClockProtocols[] = {"TimingClock"};
//   constinit const ObjectClass Clock::kClass{"Clock", &Object::kClass, kClockProtocols};
//
// Thread safety: records are immutable; `Object`'s own members are const and may be called
// from any thread. Subclasses say what their own members allow.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::foundation {

class KeyedUnarchiver;
class Object;

struct ObjectClass {
  std::string_view name;
  const ObjectClass* superclass = nullptr;  // null for the root
  // Names of the protocols instances adopt, those the superclasses adopt need not repeat.
  std::span<const std::string_view> protocols = {};
  // Makes an instance from the fields of an archived one, or null when they are not valid (the
  // function may tell the unarchiver why). Null for classes that archives cannot hold.
  std::shared_ptr<Object> (*decode)(KeyedUnarchiver& coder) = nullptr;
  // True when the class overrides Object::conformsToProtocol and so answers by its own rules,
  // which callers must not cache per class; its subclasses inherit the answer from here.
  bool answersConformanceItself = false;

  // True when this class is `other` or inherits from it.
  bool isSubclassOf(const ObjectClass& other) const;
  // True when this class or one of its superclasses adopts the protocol.
  bool conformsTo(std::string_view protocol) const;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  static const ObjectClass kClass;  // "Object"

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  virtual const ObjectClass& objectClass() const { return kClass; }
  std::string_view className() const { return objectClass().name; }
  bool isKindOfClass(const ObjectClass& cls) const { return objectClass().isSubclassOf(cls); }
  // The class record's answer unless a class overrides it (and says so in its record).
  virtual bool conformsToProtocol(std::string_view protocol) const {
    return objectClass().conformsTo(protocol);
  }

  // Identity unless a subclass defines value equality; equal objects must hash alike.
  virtual bool isEqual(const Object* other) const { return other == this; }
  virtual size_t hash() const;
  // "<ClassName: 0x...>" unless a subclass says more.
  virtual std::string description() const;
};

// Value equality that tolerates null: both null, the same object, or `a` equal to `b`.
bool ObjectsEqual(const Object* a, const Object* b);

// The address as printed by "%p" ("0x7f..."), which descriptions use to tell objects apart.
std::string PointerString(const void* pointer);

}  // namespace platform::foundation
