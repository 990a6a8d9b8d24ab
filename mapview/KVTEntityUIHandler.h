#pragma once

// KVTEntityUIHandler: the map view as the registry of tap targets, as entity providers use it.
// Items are resolved in tap ordering; a provider adds and removes its own and never reorders
// them.
//
// Threads: main thread.

#include <memory>

class KVTEntityTappableUIItem;

class KVTEntityUIHandler {
 public:
  virtual ~KVTEntityUIHandler() = default;
  virtual void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) = 0;
  virtual void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) = 0;
  // Accessibility changes between the two calls are applied together.
  virtual void startAccessibleUIItemTransaction() = 0;
  virtual void commitAccessibleUIItemTransaction() = 0;
};
