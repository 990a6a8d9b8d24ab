#include "corelib/strings/string_view.h"

#include "corelib/base/throw_delegate.h"

#include <cstring>
#include <ostream>

namespace KVTx_corex {
namespace {

// A yes/no table of a character set, built once per search so that the scan itself is one
// load per byte.
class LookupTable {
 public:
  explicit LookupTable(string_view set) {
    std::memset(table_, 0, sizeof(table_));
    for (char c : set) table_[static_cast<unsigned char>(c)] = true;
  }
  bool operator[](char c) const { return table_[static_cast<unsigned char>(c)]; }

 private:
  bool table_[256];
};

// Writes `n` copies of the stream's fill character, in chunks so that wide padding does not
// need a buffer of its own size.
void WritePadding(std::ostream& o, size_t pad) {
  char fill_buf[32];
  std::memset(fill_buf, o.fill(), sizeof(fill_buf));
  while (pad > 0) {
    const size_t n = pad < sizeof(fill_buf) ? pad : sizeof(fill_buf);
    o.write(fill_buf, static_cast<std::streamsize>(n));
    pad -= n;
  }
}

}  // namespace

void string_view::ThrowSubstrOutOfRange() {
  base_internal::ThrowStdOutOfRange("corex::string_view::substr");
}

string_view::const_reference string_view::at(size_type i) const {
  if (i >= length_) base_internal::ThrowStdOutOfRange("corex::string_view::at");
  return ptr_[i];
}

string_view::size_type string_view::copy(char* buf, size_type n, size_type pos) const {
  if (pos > length_) base_internal::ThrowStdOutOfRange("corex::string_view::copy");
  const size_type rlen = Min(length_ - pos, n);
  if (rlen > 0) std::memcpy(buf, ptr_ + pos, rlen);
  return rlen;
}

string_view::size_type string_view::find(string_view s, size_type pos) const noexcept {
  if (empty() || pos > length_) {
    if (empty() && pos == 0 && s.empty()) return 0;
    return npos;
  }
  if (s.empty()) return pos;
  if (s.length_ > length_ - pos) return npos;
  // Candidates come from a byte search for the needle's first character; a block compare
  // confirms them.
  const char* const last_start = ptr_ + (length_ - s.length_);
  const char* p = ptr_ + pos;
  const char first = s.ptr_[0];
  while (p <= last_start) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last_start - p) + 1));
    if (p == nullptr) return npos;
    if (std::memcmp(p + 1, s.ptr_ + 1, s.length_ - 1) == 0) {
      return static_cast<size_type>(p - ptr_);
    }
    ++p;
  }
  return npos;
}

string_view::size_type string_view::find(char c, size_type pos) const noexcept {
  if (empty() || pos >= length_) return npos;
  const char* result = static_cast<const char*>(std::memchr(ptr_ + pos, c, length_ - pos));
  return result != nullptr ? static_cast<size_type>(result - ptr_) : npos;
}

string_view::size_type string_view::rfind(string_view s, size_type pos) const noexcept {
  if (length_ < s.length_) return npos;
  if (s.empty()) return Min(length_, pos);
  size_type i = Min(length_ - s.length_, pos);
  const char first = s.ptr_[0];
  while (true) {
    const void* hit = memrchr(ptr_, first, i + 1);
    if (hit == nullptr) return npos;
    i = static_cast<size_type>(static_cast<const char*>(hit) - ptr_);
    if (std::memcmp(ptr_ + i + 1, s.ptr_ + 1, s.length_ - 1) == 0) return i;
    if (i == 0) return npos;
    --i;
  }
}

string_view::size_type string_view::rfind(char c, size_type pos) const noexcept {
  if (empty()) return npos;
  const void* hit = memrchr(ptr_, c, Min(length_ - 1, pos) + 1);
  return hit != nullptr ? static_cast<size_type>(static_cast<const char*>(hit) - ptr_) : npos;
}

string_view::size_type string_view::find_first_of(string_view s, size_type pos) const noexcept {
  if (empty() || s.empty()) return npos;
  if (s.length_ == 1) return find(s.ptr_[0], pos);
  const LookupTable table(s);
  for (size_type i = pos; i < length_; ++i) {
    if (table[ptr_[i]]) return i;
  }
  return npos;
}

string_view::size_type string_view::find_first_not_of(string_view s, size_type pos) const noexcept {
  if (empty()) return npos;
  if (s.length_ == 1) return find_first_not_of(s.ptr_[0], pos);
  const LookupTable table(s);
  for (size_type i = pos; i < length_; ++i) {
    if (!table[ptr_[i]]) return i;
  }
  return npos;
}

string_view::size_type string_view::find_first_not_of(char c, size_type pos) const noexcept {
  if (empty()) return npos;
  for (; pos < length_; ++pos) {
    if (ptr_[pos] != c) return pos;
  }
  return npos;
}

string_view::size_type string_view::find_last_of(string_view s, size_type pos) const noexcept {
  if (empty() || s.empty()) return npos;
  if (s.length_ == 1) return rfind(s.ptr_[0], pos);
  const LookupTable table(s);
  for (size_type i = Min(pos, length_ - 1);; --i) {
    if (table[ptr_[i]]) return i;
    if (i == 0) break;
  }
  return npos;
}

string_view::size_type string_view::find_last_not_of(string_view s, size_type pos) const noexcept {
  if (empty()) return npos;
  size_type i = Min(pos, length_ - 1);
  if (s.empty()) return i;
  if (s.length_ == 1) return find_last_not_of(s.ptr_[0], pos);
  const LookupTable table(s);
  for (;; --i) {
    if (!table[ptr_[i]]) return i;
    if (i == 0) break;
  }
  return npos;
}

string_view::size_type string_view::find_last_not_of(char c, size_type pos) const noexcept {
  if (empty()) return npos;
  for (size_type i = Min(pos, length_ - 1);; --i) {
    if (ptr_[i] != c) return i;
    if (i == 0) break;
  }
  return npos;
}

std::ostream& operator<<(std::ostream& o, string_view piece) {
  std::ostream::sentry sentry(o);
  if (sentry) {
    size_t lpad = 0;
    size_t rpad = 0;
    if (o.width() > 0 && static_cast<size_t>(o.width()) > piece.size()) {
      const size_t pad = static_cast<size_t>(o.width()) - piece.size();
      if ((o.flags() & o.adjustfield) == o.left) {
        rpad = pad;
      } else {
        lpad = pad;
      }
    }
    if (lpad != 0) WritePadding(o, lpad);
    o.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (rpad != 0) WritePadding(o, rpad);
    o.width(0);
  }
  return o;
}

}  // namespace KVTx_corex
