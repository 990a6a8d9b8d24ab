#pragma once

#include <exception>

namespace KVTx_corex {

// Raised when no seed material can be obtained from the operating system.
class SeedGenException : public std::exception {
 public:
  SeedGenException() = default;
  ~SeedGenException() override;
  const char* what() const noexcept override;
};

namespace random_internal {

[[noreturn]] void ThrowSeedGenException();

}  // namespace random_internal
}  // namespace KVTx_corex
