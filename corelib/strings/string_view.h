#pragma once

// A non-owning view of a byte string: a pointer and a length. It converts implicitly to and
// from std::string_view so that it mixes freely with standard code, and to std::string only
// explicitly, because that conversion copies.
//
// A view may have a null pointer only when its length is zero. Splitting tells the two empty
// views apart: a default-constructed view yields no pieces at all, while an empty view into a
// real string yields one empty piece.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>

namespace KVTx_corex {

class string_view {
 public:
  using traits_type = std::char_traits<char>;
  using value_type = char;
  using pointer = char*;
  using const_pointer = const char*;
  using reference = char&;
  using const_reference = const char&;
  using const_iterator = const char*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;

  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr string_view() noexcept : ptr_(nullptr), length_(0) {}

  template <typename Allocator>
  string_view(const std::basic_string<char, std::char_traits<char>, Allocator>& str) noexcept
      : ptr_(str.data()), length_(str.size()) {}

  // A null C string is taken as the empty view rather than crashing in strlen.
  constexpr string_view(const char* str) noexcept
      : ptr_(str), length_(str == nullptr ? 0 : StrlenInternal(str)) {}

  constexpr string_view(const char* data, size_type len) noexcept : ptr_(data), length_(len) {}

  constexpr string_view(std::string_view sv) noexcept : ptr_(sv.data()), length_(sv.size()) {}

  constexpr operator std::string_view() const noexcept { return std::string_view(ptr_, length_); }

  template <typename Allocator>
  explicit operator std::basic_string<char, std::char_traits<char>, Allocator>() const {
    if (ptr_ == nullptr) return {};
    return std::basic_string<char, std::char_traits<char>, Allocator>(ptr_, length_);
  }

  constexpr const_iterator begin() const noexcept { return ptr_; }
  constexpr const_iterator end() const noexcept { return ptr_ + length_; }
  constexpr const_iterator cbegin() const noexcept { return begin(); }
  constexpr const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  constexpr size_type size() const noexcept { return length_; }
  constexpr size_type length() const noexcept { return length_; }
  constexpr size_type max_size() const noexcept { return kMaxSize; }
  constexpr bool empty() const noexcept { return length_ == 0; }

  constexpr const_reference operator[](size_type i) const { return ptr_[i]; }
  const_reference at(size_type i) const;
  constexpr const_reference front() const { return ptr_[0]; }
  constexpr const_reference back() const { return ptr_[length_ - 1]; }
  constexpr const_pointer data() const noexcept { return ptr_; }

  constexpr void remove_prefix(size_type n) {
    ptr_ += n;
    length_ -= n;
  }
  constexpr void remove_suffix(size_type n) { length_ -= n; }
  constexpr void swap(string_view& s) noexcept {
    string_view t = s;
    s = *this;
    *this = t;
  }

  // Copies at most n characters from position pos; throws std::out_of_range when pos is past
  // the end.
  size_type copy(char* buf, size_type n, size_type pos = 0) const;

  // The view of at most n characters from pos; throws std::out_of_range when pos is past the
  // end.
  string_view substr(size_type pos = 0, size_type n = npos) const {
    if (pos > length_) ThrowSubstrOutOfRange();
    return string_view(ptr_ + pos, Min(n, length_ - pos));
  }

  constexpr int compare(string_view x) const noexcept {
    const size_type min_length = Min(length_, x.length_);
    // Bytes compare unsigned; the result is always -1, 0 or 1.
    const int r = min_length == 0 ? 0 : traits_type::compare(ptr_, x.ptr_, min_length);
    if (r != 0) return r < 0 ? -1 : 1;
    return length_ < x.length_ ? -1 : (length_ > x.length_ ? 1 : 0);
  }
  int compare(size_type pos1, size_type count1, string_view v) const {
    return substr(pos1, count1).compare(v);
  }
  int compare(size_type pos1, size_type count1, string_view v, size_type pos2,
              size_type count2) const {
    return substr(pos1, count1).compare(v.substr(pos2, count2));
  }
  int compare(const char* s) const { return compare(string_view(s)); }

  constexpr bool starts_with(string_view s) const noexcept {
    return s.length_ <= length_ &&
           (s.length_ == 0 || traits_type::compare(ptr_, s.ptr_, s.length_) == 0);
  }
  constexpr bool starts_with(char c) const noexcept { return length_ != 0 && ptr_[0] == c; }
  constexpr bool ends_with(string_view s) const noexcept {
    return s.length_ <= length_ &&
           (s.length_ == 0 ||
            traits_type::compare(ptr_ + length_ - s.length_, s.ptr_, s.length_) == 0);
  }
  constexpr bool ends_with(char c) const noexcept { return length_ != 0 && ptr_[length_ - 1] == c; }

  // Searches. Every search returns npos when nothing is found.
  size_type find(string_view s, size_type pos = 0) const noexcept;
  size_type find(char c, size_type pos = 0) const noexcept;
  size_type rfind(string_view s, size_type pos = npos) const noexcept;
  size_type rfind(char c, size_type pos = npos) const noexcept;
  size_type find_first_of(string_view s, size_type pos = 0) const noexcept;
  size_type find_first_of(char c, size_type pos = 0) const noexcept { return find(c, pos); }
  size_type find_last_of(string_view s, size_type pos = npos) const noexcept;
  size_type find_last_of(char c, size_type pos = npos) const noexcept { return rfind(c, pos); }
  size_type find_first_not_of(string_view s, size_type pos = 0) const noexcept;
  size_type find_first_not_of(char c, size_type pos = 0) const noexcept;
  size_type find_last_not_of(string_view s, size_type pos = npos) const noexcept;
  size_type find_last_not_of(char c, size_type pos = npos) const noexcept;

  friend constexpr bool operator==(string_view x, string_view y) noexcept {
    return x.length_ == y.length_ &&
           (x.length_ == 0 || traits_type::compare(x.ptr_, y.ptr_, x.length_) == 0);
  }
  friend constexpr auto operator<=>(string_view x, string_view y) noexcept {
    const int c = x.compare(y);
    return c <=> 0;
  }

 private:
  static constexpr size_type kMaxSize = static_cast<size_type>(PTRDIFF_MAX);

  static constexpr size_type Min(size_type a, size_type b) { return a < b ? a : b; }
  static constexpr size_type StrlenInternal(const char* s) {
    if (std::is_constant_evaluated()) {
      size_type n = 0;
      while (s[n] != '\0') ++n;
      return n;
    }
    return __builtin_strlen(s);
  }
  [[noreturn]] static void ThrowSubstrOutOfRange();

  const char* ptr_;
  size_type length_;
};

// Writes the view honouring the stream's width, fill and adjustment; the width is 0
// afterwards.
std::ostream& operator<<(std::ostream& o, string_view piece);

}  // namespace KVTx_corex

template <>
struct std::hash<KVTx_corex::string_view> {
  size_t operator()(KVTx_corex::string_view s) const noexcept {
    return std::hash<std::string_view>()(s);
  }
};
