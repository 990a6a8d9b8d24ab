#pragma once

// Opens URLs through the shared application, behind a registry interface so that tests and
// embedders can replace it. Main thread only, as the application object requires.

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <functional>
#include <memory>
#include <string_view>

class KVTURLOpener : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The completion gets whether the URL was opened; `options` go with the URL unchanged.
  virtual void openURL(std::string_view url, const platform::foundation::Dictionary& options,
                       const std::function<void(bool opened)>& completionHandler);
  virtual bool canOpenURL(std::string_view url) const;
};
