#pragma once

// A set of byte values, one bit per value, usable in constant expressions. Membership is one
// shift and one mask, so it suits delimiter sets scanned byte by byte.

#include "corelib/strings/string_view.h"

#include <cstdint>

namespace KVTx_corex {

class CharSet {
 public:
  constexpr CharSet() : m_{0, 0, 0, 0} {}

  // The set of the characters in `str` (duplicates are harmless).
  constexpr explicit CharSet(string_view str) : m_{0, 0, 0, 0} {
    for (char c : str) SetChar(static_cast<unsigned char>(c));
  }

  constexpr bool contains(char c) const {
    const unsigned char u = static_cast<unsigned char>(c);
    return ((m_[u / 64] >> (u % 64)) & 1) != 0;
  }

  constexpr bool empty() const { return (m_[0] | m_[1] | m_[2] | m_[3]) == 0; }

  // The set holding just `x`.
  static constexpr CharSet Char(char x) {
    CharSet s;
    s.SetChar(static_cast<unsigned char>(x));
    return s;
  }

  // The set of the bytes from `lo` to `hi`, both included.
  static constexpr CharSet Range(char lo, char hi) {
    CharSet s;
    for (int c = static_cast<unsigned char>(lo); c <= static_cast<unsigned char>(hi); ++c) {
      s.SetChar(static_cast<unsigned char>(c));
    }
    return s;
  }

  friend constexpr CharSet operator|(const CharSet& a, const CharSet& b) {
    return CharSet(a.m_[0] | b.m_[0], a.m_[1] | b.m_[1], a.m_[2] | b.m_[2], a.m_[3] | b.m_[3]);
  }
  friend constexpr CharSet operator&(const CharSet& a, const CharSet& b) {
    return CharSet(a.m_[0] & b.m_[0], a.m_[1] & b.m_[1], a.m_[2] & b.m_[2], a.m_[3] & b.m_[3]);
  }
  friend constexpr CharSet operator~(const CharSet& a) {
    return CharSet(~a.m_[0], ~a.m_[1], ~a.m_[2], ~a.m_[3]);
  }
  friend constexpr bool operator==(const CharSet& a, const CharSet& b) = default;

 private:
  constexpr CharSet(uint64_t b0, uint64_t b1, uint64_t b2, uint64_t b3) : m_{b0, b1, b2, b3} {}

  constexpr void SetChar(unsigned char c) { m_[c / 64] |= uint64_t{1} << (c % 64); }

  uint64_t m_[4];
};

}  // namespace KVTx_corex
