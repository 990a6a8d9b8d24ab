#pragma once

// The renderer's clock: seconds as a double on a clock that never goes back (frame timing).
//
// Thread safety: CurrentUpTime may be called from any thread.

#include <memory>

namespace kvtcore {
namespace renderer {

class Time {
 public:
  virtual ~Time() = default;
  virtual double CurrentUpTime() const = 0;

  // The platform's clock.
  static std::unique_ptr<Time> CreateTime();
};

}  // namespace renderer
}  // namespace kvtcore
