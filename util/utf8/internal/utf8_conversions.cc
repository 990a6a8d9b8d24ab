// Case and width conversions of UTF-8 text: the drivers over the converter tables and the
// UniLib entry points.

#include "corelib/log/check.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8statetable.h"

#include <unicode/edits.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using KVTx_corex::string_view;

// clang-format off
constexpr uint8_t AsciiToLowerTbl[128] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 'a',  'b',  'c',  'd',  'e',  'f',  'g',  'h',  'i',  'j',  'k',  'l',  'm',  'n',  'o',
    'p',  'q',  'r',  's',  't',  'u',  'v',  'w',  'x',  'y',  'z',  0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f,
};
// Holds 1 for A to Z and 0 elsewhere, so summing entries counts the changed letters. Both tables
// end at 0x7F, so an index must be an ASCII byte.
constexpr uint8_t AsciiChangedTbl[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

// Counts of a run of passes.
struct Counts {
  int consumed = 0;
  int filled = 0;
  int changed = 0;

  void Add(int c, int f, int k) {
    consumed += c;
    filled += f;
    changed += k;
  }
  // k may be null when the caller does not want the number of changed characters; c and f must be
  // given.
  int Report(int e, int* c, int* f, int* k) const {
    *c = consumed;
    *f = filled;
    if (k != nullptr) *k = changed;
    return e;
  }
};

// Alternates the ASCII path and passes of `table` until a pass returns anything but
// kExitDoAgain. The table hands ASCII back (kExitDoAgain), so a pass starts at a non-ASCII
// byte.
int LowerLikeReplace(const UTF8StateMachineObj* table, string_view src, std::span<char> dst,
                     int* bytes_consumed, int* bytes_filled, int* chars_changed,
                     OffsetMap* offset_map) {
  // Totals are needed because each pass counts from the start of the rest it was given. An empty
  // src skips the loop and returns kExitDone with zeros.
  Counts n;
  int e = kExitDone;
  while (static_cast<size_t>(n.consumed) < src.size()) {
    const string_view rest = src.substr(n.consumed);
    int c, f, k;
    if (static_cast<uint8_t>(rest[0]) < 0x80) {
      e = UTF8AsciiToLowerInternal(rest, dst.subspan(n.filled), &c, &f, &k);
      // A lower-cased ASCII letter keeps its length, so it is recorded as unchanged too: the map
      // tracks byte lengths, not content.
      if (offset_map != nullptr && c > 0) offset_map->addUnchanged(c);
    } else {
      e = UTF8GenericReplaceInternal(table, rest, dst.subspan(n.filled), true, &c, &f, &k,
                                     offset_map);
    }
    n.Add(c, f, k);
    if (e != kExitDoAgain) break;
  }
  return n.Report(e, bytes_consumed, bytes_filled, chars_changed);
}

// A buffer that lives on the stack up to 256 bytes.
class Scratch {
 public:
  explicit Scratch(size_t size) : size_(size) {
    if (size > sizeof(inline_)) heap_.reset(new char[size]);
  }
  // The span points into this object or its heap block and must not outlive it.
  std::span<char> span() { return {heap_ ? heap_.get() : inline_, size_}; }

 private:
  char inline_[256];
  std::unique_ptr<char[]> heap_;
  size_t size_;
};

// Runs `convert(input)` on `src`, or on a copy coerced with spaces when it is not structurally
// valid.
template <typename Convert>
auto OnValid(string_view src, const Convert& convert) {
  if (UniLib::IsStructurallyValid(src)) return convert(src);
  // The copy lives until convert returns, so convert must not return a view of its argument.
  // Reported counts then refer to the coerced text.
  Scratch copy(src.size());
  return convert(UniLib::KVTx_CoerceToStructurallyValid(src, ' ', copy.span()));
}

// The string form of a driver: a scratch buffer of `first_size`, grown by half while the
// driver runs out of room.
template <typename Driver>
std::string GrowingConvert(string_view src, size_t first_size, const Driver& driver) {
  return OnValid(src, [&](string_view text) {
    std::string out;
    size_t size = first_size;
    size_t consumed = 0;
    // Each round starts where the last one stopped. One that consumes nothing appends nothing and
    // is retried with more room.
    for (;;) {
      Scratch buffer(size);
      int c, f;
      const int e = driver(text.substr(consumed), buffer.span(), &c, &f);
      out.append(buffer.span().data(), static_cast<size_t>(f));
      consumed += static_cast<size_t>(c);
      if (e != kExitNoRoom || consumed == text.size()) break;
      // This grows a size of 2 or more, and the callers start from at least 8. A first size of 645
      // goes to 967, then 1450.
      size += size / 2;
    }
    return out;
  });
}

// japanese matters only when plain_lower is false. The plain table keeps Ａ full-width as ａ, while
// utf8cvtlowerorig_obj makes it an ASCII a.
const UTF8StateMachineObj* LowerTable(bool plain_lower, bool japanese) {
  if (plain_lower) return &utf8cvtlower_obj;
  return japanese ? &utf8cvtlowerorigja_obj : &utf8cvtlowerorig_obj;
}

}  // namespace

// Lower-cases the leading ASCII run of src. Lengths do not change, so bytes consumed and filled
// are equal. kExitDone means src ended, kExitDoAgain that a byte of 0x80 or above waits at the
// reported position.
int UTF8AsciiToLowerInternal(string_view src, std::span<char> dst, int* bytes_consumed,
                             int* bytes_filled, int* chars_changed) {
  *bytes_consumed = *bytes_filled = *chars_changed = 0;
  // dst must hold all of src, not just its ASCII run, so the loops below can write without
  // checking for room. With 12 bytes of input and a 7-byte buffer nothing is written, even if the
  // first 2 bytes are ASCII.
  if (dst.size() < src.size()) return kExitNoRoom;
  const uint8_t* const in = reinterpret_cast<const uint8_t*>(src.data());
  uint8_t* const out = reinterpret_cast<uint8_t*>(dst.data());
  const size_t n = src.size();
  size_t i = 0;
  int changed = 0;
  const auto one = [&] {
    const uint8_t c = in[i];
    out[i] = AsciiToLowerTbl[c];
    changed += AsciiChangedTbl[c];
    ++i;
  };
  while (i < n && in[i] < 0x80 && (reinterpret_cast<uintptr_t>(out + i) & 3) != 0) one();
  // The loop above brings out + i to a 4-byte boundary unless it meets the end or a non-ASCII byte
  // first. The input may still be unaligned, so words are read with memcpy. i does not pass n, so
  // n - i cannot wrap.
  while (n - i >= 4) {
    uint32_t w;
    std::memcpy(&w, in + i, 4);
    // A non-ASCII byte anywhere in the word leaves it to the last loop, which still converts the
    // ASCII bytes in front of it.
    if ((w & 0x80808080u) != 0) break;
    // A to Z (0x41 to 0x5A) have bit 5 clear, so a word such as "ab 1" is copied whole. The test
    // may err on the slow side: a newline (0x0A) also has the bit clear and goes through the
    // tables, which leave it unchanged.
    if ((w & 0x20202020u) == 0x20202020u) {
      // Bit 5 set in every byte: no upper-case letter among them.
      std::memcpy(out + i, &w, 4);
      i += 4;
    } else {
      for (int k = 0; k < 4; ++k) one();
    }
  }
  while (i < n && in[i] < 0x80) one();
  *bytes_consumed = *bytes_filled = static_cast<int>(i);
  *chars_changed = changed;
  return i == n ? kExitDone : kExitDoAgain;
}

// Folding and lower-casing agree on ASCII, so folding shares the ASCII path and differs in the
// table, which turns ß into ss.
int UTF8ToFoldedReplace(string_view src, std::span<char> dst, int* bytes_consumed,
                        int* bytes_filled, int* chars_changed) {
  return LowerLikeReplace(&utf8cvtfolded_obj, src, dst, bytes_consumed, bytes_filled, chars_changed,
                          nullptr);
}

int UTF8ToLowerReplace(string_view src, std::span<char> dst, bool plain_lower, bool japanese,
                       int* bytes_consumed, int* bytes_filled, int* chars_changed,
                       OffsetMap* offset_map) {
  return LowerLikeReplace(LowerTable(plain_lower, japanese), src, dst, bytes_consumed, bytes_filled,
                          chars_changed, offset_map);
}

// Upper-casing has no separate ASCII path: ASCII letters go through the table too, in one call
// whose result is returned as it is.
int UTF8ToUpperReplace(string_view src, std::span<char> dst, int* bytes_consumed, int* bytes_filled,
                       int* chars_changed) {
  return UTF8GenericReplaceInternal(&utf8cvtupper_obj, src, dst, true, bytes_consumed, bytes_filled,
                                    chars_changed, nullptr);
}

int UTF8ToTitleReplace(string_view src, std::span<char> dst, int* bytes_consumed, int* bytes_filled,
                       int* chars_changed) {
  return UTF8GenericReplaceInternal(&utf8cvttitle_obj, src, dst, true, bytes_consumed, bytes_filled,
                                    chars_changed, nullptr);
}

// Splits src into a prefix that scanner finds unchanged and a rest that converter rewrites, so the
// two tables must belong together. flag goes to converter: with the full-width table ＜ becomes <
// when it is true and &lt; when it is false.
int ApplyWideCompatibility(string_view src, std::span<char> dst, bool flag, int* bytes_consumed,
                           int* bytes_filled, const UTF8StateMachineObj* scanner,
                           const UTF8StateMachineObj* converter) {
  *bytes_consumed = *bytes_filled = 0;
  // Since plain is at most src.size(), this guarantees room for the prefix. It does not guarantee
  // room for the converter, whose output can be longer than its input.
  if (dst.size() < src.size()) return kExitNoRoom;
  // The text before the first character the converter changes is copied as it is.
  int plain;
  UTF8GenericScan(scanner, src, &plain);
  if (dst.data() != src.data()) std::memmove(dst.data(), src.data(), static_cast<size_t>(plain));
  int c, f, k;
  // For "x＂y" in a 5-byte buffer plain is 1 and 4 bytes are left, but &quot; takes 6. The pass
  // stops with c and f at 0, so both totals are 1.
  const int e = UTF8GenericReplace(converter, src.substr(plain), dst.subspan(plain), flag, &c, &f,
                                   &k, nullptr);
  *bytes_consumed = plain + c;
  *bytes_filled = plain + f;
  return e;
}

namespace UniLib {

std::string ToFolded(string_view text) {
  // A text of 600 bytes gets a first buffer of 645. Text that grows more, such as ΐ from 2 bytes
  // to 6, takes further rounds.
  return GrowingConvert(text, text.size() + text.size() / 16 + 8,
                        [](string_view s, std::span<char> d, int* c, int* f) {
                          int k;
                          return UTF8ToFoldedReplace(s, d, c, f, &k);
                        });
}

// changed may be null here, because LowerLikeReplace counts into its own variables first.
int ToFolded(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed) {
  return OnValid(src, [&](string_view text) {
    return UTF8ToFoldedReplace(text, dst, consumed, filled, changed);
  });
}

std::string ToLower(string_view text) {
  return GrowingConvert(text, text.size() + 32,
                        [](string_view s, std::span<char> d, int* c, int* f) {
                          int k;
                          return UTF8ToLowerReplace(s, d, true, false, c, f, &k, nullptr);
                        });
}

int ToLower(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed,
            OffsetMap* offset_map) {
  return OnValid(src, [&](string_view text) {
    return UTF8ToLowerReplace(text, dst, true, false, consumed, filled, changed, offset_map);
  });
}

std::string ToLowerHack(const char* text, int length, bool japanese, OffsetMap* offset_map) {
  // A negative length is taken as empty text.
  const string_view src(text, static_cast<size_t>(std::max(length, 0)));
  return GrowingConvert(src, src.size() + 8, [&](string_view s, std::span<char> d, int* c, int* f) {
    int k;
    // The rounds share offset_map, so the edits of a later round follow those of the earlier ones.
    return UTF8ToLowerReplace(s, d, false, japanese, c, f, &k, offset_map);
  });
}

int ToLowerHack(const char* src, int src_length, bool japanese, std::span<char> dst, int* consumed,
                int* filled, int* changed, OffsetMap* offset_map) {
  return OnValid(string_view(src, static_cast<size_t>(std::max(src_length, 0))),
                 [&](string_view text) {
                   return UTF8ToLowerReplace(text, dst, false, japanese, consumed, filled, changed,
                                             offset_map);
                 });
}

std::string ToUpper(string_view text) {
  return GrowingConvert(text, text.size() + 8,
                        [](string_view s, std::span<char> d, int* c, int* f) {
                          int k;
                          return UTF8ToUpperReplace(s, d, c, f, &k);
                        });
}

int ToUpper(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed) {
  return OnValid(src, [&](string_view text) {
    return UTF8ToUpperReplace(text, dst, consumed, filled, changed);
  });
}

std::string ToTitle(string_view text) {
  return GrowingConvert(text, text.size() + 8,
                        [](string_view s, std::span<char> d, int* c, int* f) {
                          int k;
                          return UTF8ToTitleReplace(s, d, c, f, &k);
                        });
}

namespace {

// A first round into a buffer of the input's size, then rounds over the unread rest into
// buffers of twice its size (at least `min_round`), doubling each round, each by `round`.
template <typename First, typename Round>
std::string WideConvert(string_view src, size_t min_round, const First& first, const Round& round) {
  return OnValid(src, [&](string_view text) {
    std::string out(text.size(), '\0');
    int c, f;
    first(text, std::span<char>(out.data(), out.size()), &c, &f);
    out.resize(static_cast<size_t>(f));
    size_t consumed = static_cast<size_t>(c);
    // For "abcdefghij＂x" (14 bytes) the first round stops after 10, as &quot; needs 6 bytes and 4
    // are left. Twice the 4 unread bytes is 8, which a min_round of 32 raises to 32.
    size_t size = std::max(2 * (text.size() - consumed), min_round);
    while (consumed < text.size()) {
      Scratch buffer(size);
      round(text.substr(consumed), buffer.span(), &c, &f);
      // Twice the unread rest holds at least the next replacement.
      CHECK(c > 0) << "a width conversion made no progress";
      out.append(buffer.span().data(), static_cast<size_t>(f));
      consumed += static_cast<size_t>(c);
      size *= 2;
    }
    return out;
  });
}

}  // namespace

std::string FullwidthToHalfwidth(string_view text, bool to_ascii) {
  const auto apply = [&](string_view s, std::span<char> d, int* c, int* f) {
    return ApplyWideCompatibility(s, d, to_ascii, c, f, &utf8scannotfw_obj, &utf8cvtfw_obj);
  };
  return WideConvert(text, 32, apply, apply);
}

int FullwidthToHalfwidth(string_view src, bool to_ascii, std::span<char> dst, int* consumed,
                         int* filled) {
  return OnValid(src, [&](string_view text) {
    return ApplyWideCompatibility(text, dst, to_ascii, consumed, filled, &utf8scannotfw_obj,
                                  &utf8cvtfw_obj);
  });
}

// Unlike FullwidthToHalfwidth, this leaves punctuation and the ideographic space alone: Ａ１！
// becomes A1！.
std::string FullwidthAlphanumToHalfwidth(string_view text) {
  // Letters and digits only shrink: one round always suffices.
  return OnValid(text, [&](string_view s) {
    std::string out(s.size(), '\0');
    int c, f;
    // The buffer has the input's size, so the size check passes and the result code is not needed.
    ApplyWideCompatibility(s, std::span<char>(out.data(), out.size()), true, &c, &f,
                           &utf8scannotfw_an_obj, &utf8cvtfw_an_obj);
    out.resize(static_cast<size_t>(f));
    return out;
  });
}

int FullwidthAlphanumToHalfwidth(string_view src, std::span<char> dst, int* consumed, int* filled) {
  return OnValid(src, [&](string_view text) {
    return ApplyWideCompatibility(text, dst, true, consumed, filled, &utf8scannotfw_an_obj,
                                  &utf8cvtfw_an_obj);
  });
}

std::string FullwidthKatakanaToHalfwidth(string_view text) {
  // ガ takes 3 bytes and its half-width form ｶﾞ takes 6, so twice the unread rest is enough and
  // min_round can be 0. The rest begins where the converter stopped, so later rounds call it
  // directly without a scan.
  return WideConvert(
      text, 0,
      [](string_view s, std::span<char> d, int* c, int* f) {
        return ApplyWideCompatibility(s, d, true, c, f, &utf8scannothwk_obj, &utf8cvthwk_obj);
      },
      [](string_view s, std::span<char> d, int* c, int* f) {
        int k;
        return UTF8GenericReplace(&utf8cvthwk_obj, s, d, false, c, f, &k, nullptr);
      });
}

// A dst shorter than src gives kExitNoRoom with zero counts. Equal length may not be enough
// either: ガ needs 6 bytes for its 3.
int FullwidthKatakanaToHalfwidth(string_view src, std::span<char> dst, int* consumed, int* filled) {
  return OnValid(src, [&](string_view text) {
    return ApplyWideCompatibility(text, dst, true, consumed, filled, &utf8scannothwk_obj,
                                  &utf8cvthwk_obj);
  });
}

}  // namespace UniLib
