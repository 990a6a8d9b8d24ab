#include "platform/foundation/object.h"

#include <cstdint>
#include <cstdio>

namespace platform::foundation {

constinit const ObjectClass Object::kClass{"Object"};

bool ObjectClass::isSubclassOf(const ObjectClass& other) const {
  for (const ObjectClass* c = this; c != nullptr; c = c->superclass) {
    if (c == &other) return true;
  }
  return false;
}

bool ObjectClass::conformsTo(std::string_view protocol) const {
  for (const ObjectClass* c = this; c != nullptr; c = c->superclass) {
    for (std::string_view adopted : c->protocols) {
      if (adopted == protocol) return true;
    }
  }
  return false;
}

size_t Object::hash() const {
  return reinterpret_cast<uintptr_t>(this);
}

std::string Object::description() const {
  return "<" + std::string(className()) + ": " + PointerString(this) + ">";
}

bool ObjectsEqual(const Object* a, const Object* b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && a->isEqual(b);
}

std::string PointerString(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace platform::foundation
