#pragma once

// Boundaries in UTF-8 text by Unicode's rules (ICU's break iterators): where a line may break
// (and where it must, after a line feed), or where one user-perceived character (grapheme
// cluster) ends. Every line breaker in the platform layer walks these, so they all break the
// same text in the same places.
//
// Offsets count bytes of the text. Bytes that are not valid UTF-8 stand for one replacement
// character each. When ICU cannot open its iterator, the text's end is the only boundary.
//
// Thread safety: one object per thread; it borrows the text, which must outlive it.

#include <cstddef>
#include <string_view>

struct UBreakIterator;
struct UText;

namespace platform::coretext {

class TextBreaks {
 public:
  enum class Kind { kLine, kCharacter };

  static constexpr size_t kDone = static_cast<size_t>(-1);

  TextBreaks(std::string_view text, Kind kind);
  ~TextBreaks();
  TextBreaks(const TextBreaks&) = delete;
  TextBreaks& operator=(const TextBreaks&) = delete;

  // The first boundary after `offset`, or kDone past the text's end.
  size_t following(size_t offset);
  // The boundary after the one last returned, or kDone.
  size_t next();
  // Whether the boundary last returned must end a line (line breaks only).
  bool mandatory() const;

 private:
  std::string_view text_;
  UText* utext_ = nullptr;
  UBreakIterator* iterator_ = nullptr;
  // With no iterator, the text's end is handed out once.
  bool end_given_ = false;
};

}  // namespace platform::coretext
