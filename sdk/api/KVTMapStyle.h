#pragma once

// KVTMapStyle: a style the host applies to a map, as the tile services see it: a fingerprint
// that tells styles apart, the name of the style's own tile store and the style's form sent to
// the paint front end. The style's makers (from JSON) come with the public map classes.
//
// Threads: immutable; any thread.

#include "platform/foundation/object.h"

#include <cstdint>
#include <string>

class KVTMapStyle : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  virtual uint64_t fingerprint() const = 0;
  virtual std::string styleCacheName() const = 0;
  virtual std::string paintFEString() const = 0;
};
