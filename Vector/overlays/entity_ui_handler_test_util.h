#pragma once

// A base for test handlers that record only what providers do with tap items: accessibility
// registrations are accepted and dropped.

#include "Vector/base/KVTEntityUIHandler.h"

namespace kvt_vector_testing {

class TappableOnlyUIHandler : public KVTEntityUIHandler {
 public:
  void addAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  void removeAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  void replaceAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&,
                               const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  void startAccessibleUIItemTransaction() override {}
  void commitAccessibleUIItemTransaction() override {}
};

}  // namespace kvt_vector_testing
