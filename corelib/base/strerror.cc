#include "corelib/base/strerror.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace KVTx_corex {
namespace base_internal {
namespace {

// Every error number the system defines lies below this bound; their texts are computed once.
constexpr int kTableSize = 135;
constexpr size_t kTextSize = 100;

// glibc offers two strerror_r flavours behind one name; overloads on the return type accept
// whichever the headers declare.
[[maybe_unused]] const char* StrErrorResult(int result, const char* buf) {
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* StrErrorResult(const char* result, const char*) {
  return result;
}

std::string StrErrorInternal(int errnum) {
  char buf[kTextSize];
  buf[0] = '\0';
  const char* text = StrErrorResult(strerror_r(errnum, buf, sizeof(buf)), buf);
  if (text == nullptr || text[0] == '\0') {
    std::snprintf(buf, sizeof(buf), "Unknown error %d", errnum);
    text = buf;
  }
  return text;
}

std::array<std::string, kTableSize>* NewStrErrorTable() {
  auto* table = new std::array<std::string, kTableSize>;
  for (int i = 0; i < kTableSize; ++i) (*table)[static_cast<size_t>(i)] = StrErrorInternal(i);
  return table;
}

// Puts errno back on every way out, exceptions included.
class ErrnoRestorer {
 public:
  ErrnoRestorer() : saved_(errno) {}
  ~ErrnoRestorer() { errno = saved_; }
  ErrnoRestorer(const ErrnoRestorer&) = delete;
  ErrnoRestorer& operator=(const ErrnoRestorer&) = delete;

 private:
  const int saved_;
};

}  // namespace

std::string StrError(int errnum) {
  ErrnoRestorer restorer;
  // Built once and kept for the life of the process; never freed so that it stays usable
  // from static destructors.
  static const std::array<std::string, kTableSize>* const table = NewStrErrorTable();
  if (errnum >= 0 && errnum < kTableSize) return (*table)[static_cast<size_t>(errnum)];
  return StrErrorInternal(errnum);
}

}  // namespace base_internal
}  // namespace KVTx_corex
