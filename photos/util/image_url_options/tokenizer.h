#pragma once

// Reads the option list of an image-serving URL (the text after its first "="), one option at a
// time. Options are separated by "-", except that a "-" followed by a digit belongs to the
// option (w-1, r-90); an option starting with "J" or "O" is an opaque token of exactly 12
// characters, dashes included; empty options are skipped, and h-1, s-1 and w-1 (no height, size
// or width) are dropped. An opaque token may be followed by the next option with no "-" between
// them (current_option_glued). Each call to Next() consumes at least one character, so reading
// a text takes time linear in its length.

#include <string>

namespace geo_imagery_viewer::photos {

class Tokenizer {
 public:
  // `options` is zero-terminated and must outlive the tokenizer; null is a fatal error.
  explicit Tokenizer(const char* options);

  void Next();
  const std::string& current_option() const { return current_option_; }
  // Whether the current option began right where the opaque token read before it ended, with no
  // "-" between them: written back, the two stay together, or the text would grow.
  bool current_option_glued() const { return glued_; }
  // All options read.
  bool IsDone() const { return current_option_.empty(); }

 private:
  void ReadOne();

  std::string current_option_;
  const char* cursor_;  // null once the text is used up
  bool glued_ = false;
  // The option just read was an opaque token that no "-" ended.
  bool after_unended_token_ = false;
};

}  // namespace geo_imagery_viewer::photos
