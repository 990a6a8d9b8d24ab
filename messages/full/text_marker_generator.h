#pragma once

// Debug markers: a prefix that says text is for debugging only, and a short run of blanks, both
// chosen at random once per process so that nobody comes to depend on debug text's exact form.
// The process's generator is made on first use and never changes; any thread.

#include "messages/full/text_format.h"

#include <string_view>

namespace KVTx_proto2 {

class TextMarkerGenerator {
 public:
  // Each ends in one blank.
  static constexpr std::string_view kRedactionMarkers[] = {"[debug only] ",
                                                           "debug-text: ", "DEBUG-STRING: "};

  static TextMarkerGenerator CreateRandom();

  std::string_view marker() const { return marker_; }
  std::string_view spaces() const { return spaces_; }
  // The marker when redacting, the blanks when randomizing, then a newline unless on one line.
  void PrintMarker(TextFormat::BaseTextGenerator* generator, bool redact, bool randomize,
                   bool single_line_mode) const;

 private:
  TextMarkerGenerator(std::string_view marker, std::string_view spaces)
      : marker_(marker), spaces_(spaces) {}

  std::string_view marker_;
  std::string_view spaces_;
};

const TextMarkerGenerator& GetGlobalTextMarkerGenerator();

namespace internal {
// PrintMarker of the process's generator.
void PrintTextMarker(TextFormat::BaseTextGenerator* generator, bool redact, bool randomize,
                     bool single_line_mode);
}  // namespace internal

}  // namespace KVTx_proto2
