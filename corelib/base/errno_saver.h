#pragma once

#include <cerrno>

namespace KVTx_corex {
namespace base_internal {

// Saves errno on construction and restores it on destruction, so that low-level helpers
// called between a failing system call and the code that reads errno leave it intact.
class ErrnoSaver {
 public:
  ErrnoSaver() : saved_errno_(errno) {}
  ErrnoSaver(const ErrnoSaver&) = delete;
  ErrnoSaver& operator=(const ErrnoSaver&) = delete;
  ~ErrnoSaver() { errno = saved_errno_; }

  int operator()() const { return saved_errno_; }

 private:
  const int saved_errno_;
};

}  // namespace base_internal
}  // namespace KVTx_corex
