/*
 * Forms the default object text from the runtime type name and the address, cut to 95 characters.
 */
#include "platform_messages/zrc_object.h"

#include <cstdio>
#include <typeinfo>

std::string ZRCObject::description() const {
  char text[96];
  std::snprintf(text, sizeof text, "<%s %p>", typeid(*this).name(), static_cast<const void*>(this));
  return text;
}
