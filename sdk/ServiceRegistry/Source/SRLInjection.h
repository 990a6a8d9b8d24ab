#pragma once

// Helpers of the generated injectors.

#include "platform/foundation/object.h"
#include "sdk/ServiceRegistry/Source/SRLInstanceCast.h"

#include <memory>
#include <optional>
#include <vector>

// The instances of a multi-bound injection as the API's type; an instance of another type
// (which registration rules out) is left out.
template <typename T>
std::vector<std::shared_ptr<T>> SRLCastInstances(
    std::optional<std::vector<std::shared_ptr<platform::foundation::Object>>> instances) {
  std::vector<std::shared_ptr<T>> out;
  if (!instances) return out;
  out.reserve(instances->size());
  for (auto& instance : *instances) {
    if (auto typed = SRLCastInstance<T>(std::move(instance))) {
      out.push_back(std::move(typed));
    }
  }
  return out;
}
