/*
 * Stores text as a string plus a sorted list of attribute runs, and measures it by laying it out
 * in lines. Edits rebuild or extend the run list and then merge equal neighbours, which keeps the
 * runs gapless and as long as possible. Measurement splits the text at line feeds, cuts each
 * paragraph into pieces at break opportunities and run edges, and feeds the pieces to one Layout.
 * That object adds up line heights and the widest line across the paragraphs, so they must arrive
 * in text order and the size is read last.
 */
#include "platform/uikit/attributed_text.h"

#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/line.h"
#include "platform/coretext/text_breaks.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace platform::uikit {
namespace {

const TextRunAttributes& NoAttributes() {
  static const TextRunAttributes none;
  return none;
}

// Built on first use and then shared. Callers check the result for null and measure such text as
// zero.
const std::shared_ptr<const coretext::Font>& DefaultFont() {
  static const std::shared_ptr<const coretext::Font> font =
      coretext::Font::createWithDescriptor(coretext::FontDescriptor::systemFont(), 12);
  return font;
}

struct Metrics {
  double ascent = 0;
  double descent = 0;
  double leading = 0;

  void Include(const Metrics& other) {
    // Each field takes its own maximum, so one line can mix runs: ascent 10, descent 2 with ascent
    // 8, descent 4 gives 10 and 4, a height of 14.
    ascent = std::max(ascent, other.ascent);
    descent = std::max(descent, other.descent);
    leading = std::max(leading, other.leading);
  }
};

Metrics MetricsOf(const TextRunAttributes& attributes) {
  if (attributes.attachment != nullptr) {
    const coregraphics::Rect& b = attributes.attachment->bounds;
    // The bounds are y up from the baseline: origin y -3 with height 20 gives ascent 17 and
    // descent 3. Clamping at zero covers a box wholly above or below the baseline.
    return {std::max(0.0, b.origin.y + b.size.height), std::max(0.0, -b.origin.y), 0};
  }
  const auto& font = attributes.font != nullptr ? attributes.font : DefaultFont();
  if (font == nullptr) return {};
  return {font->ascent(), font->descent(), font->leading()};
}

// The advance of a piece of text that lies within one run.
double Advance(std::string_view piece, const TextRunAttributes& attributes) {
  if (piece.empty()) return 0;
  if (attributes.attachment != nullptr) {
    size_t characters = 0;
    // The attachment character takes three bytes in UTF-8, hence the step of 3. Other characters
    // in a run with an attachment add no width.
    for (size_t at = piece.find(kAttachmentCharacter); at != std::string_view::npos;
         at = piece.find(kAttachmentCharacter, at + 3)) {
      ++characters;
    }
    return static_cast<double>(characters) * attributes.attachment->bounds.size.width;
  }
  const auto& font = attributes.font != nullptr ? attributes.font : DefaultFont();
  if (font == nullptr) return 0;
  std::optional<float> kern;
  if (attributes.kern) kern = static_cast<float>(*attributes.kern);
  return coretext::Line::createWithAttributedString(coretext::AttributedString(piece, font, kern))
      ->typographicBounds()
      .width;
}

// A stretch of one run: a single space at the end of a break opportunity, or the characters
// before those spaces; `ends_word` marks the last such stretch before a break opportunity.
struct Piece {
  // This view and the attributes pointer refer into the AttributedText, which must not change
  // while pieces exist.
  std::string_view text;
  const TextRunAttributes* attributes;
  bool space;
  bool ends_word = false;
};

struct Line {
  double width = 0;
  Metrics metrics;
  const ParagraphStyle* style = nullptr;
};

// Places pieces greedily on the open line and, on closing a line, folds it into the totals. A
// paragraph opens its own first line and closes its last, so no line spans two paragraphs.
class Layout {
 public:
  Layout(double width, bool usesLeading) : width_(width), uses_leading_(usesLeading) {}

  // A paragraph either wraps at the width or is cut at it (when it has neither, it keeps its
  // width).
  void AddParagraph(std::vector<Piece> pieces, const ParagraphStyle& style, bool wraps, bool cuts,
                    const Metrics& emptyMetrics) {
    style_ = &style;
    // A width of 0 means no limit and turns off both wrapping and cutting.
    wraps_ = wraps && width_ > 0;
    cuts_ = cuts && width_ > 0;
    // Every paragraph is at least one line, as tall as its first character; spaces at its start
    // count.
    line_ = Line{0, emptyMetrics, style_};
    open_ = true;
    pending_space_ = 0;
    std::vector<double> widths;
    widths.reserve(pieces.size());
    for (const Piece& piece : pieces) widths.push_back(Advance(piece.text, *piece.attributes));
    const bool by_character = wraps_ && style.lineBreakMode == 1;
    for (size_t i = 0; i < pieces.size();) {
      if (pieces[i].space) {
        // Spaces are held back until a word follows on the same line, so trailing spaces add no
        // width. After a line has closed they are dropped.
        if (open_) pending_space_ += widths[i];
        ++i;
        continue;
      }
      size_t end = i;
      // Sums a whole word before placing it, since a word can cross several runs and should not
      // break at a run's edge.
      double word_width = 0;
      while (end < pieces.size() && !pieces[end].space) {
        word_width += widths[end];
        if (pieces[end++].ends_word) break;
      }
      const bool line_has_content = open_ && line_.width > 0;
      if (!by_character && Fits(word_width)) {
        // With a width of 100, a line at 70, a space of 5 and a word of 30, the word fits a line
        // but not this one (105). The line closes, which discards the space, and the word opens
        // the next line.
        if (line_has_content && !FitsOnLine(word_width)) Finish();
        for (size_t k = i; k < end; ++k) Place(pieces[k], widths[k]);
      } else {
        // Word wrapping starts a word too wide for a line on a line of its own.
        if (!by_character && line_has_content) Finish();
        for (size_t k = i; k < end; ++k) PlaceByCharacter(pieces[k]);
      }
      i = end;
    }
    // A paragraph with no pieces, or with spaces alone, still has its first line open here and so
    // counts as one line.
    if (open_) Finish();
  }

  coregraphics::Size Size() const { return {width_used_, height_}; }
  double FirstAscent() const { return first_ascent_; }

 private:
  bool Fits(double width) const { return !wraps_ || width <= width_; }
  bool FitsOnLine(double width) const {
    return !wraps_ || line_.width + pending_space_ + width <= width_;
  }

  void Place(const Piece& piece, double width) {
    if (!open_) {
      // A continuation line starts from zero metrics and grows from its own pieces, whereas a
      // paragraph's first line starts from the metrics passed in.
      line_ = Line{0, {}, style_};
      open_ = true;
      pending_space_ = 0;
    }
    line_.width += pending_space_ + width;
    pending_space_ = 0;
    line_.metrics.Include(MetricsOf(*piece.attributes));
  }

  void PlaceByCharacter(const Piece& piece) {
    coretext::TextBreaks characters(piece.text, coretext::TextBreaks::Kind::kCharacter);
    for (size_t i = 0, end = characters.following(0); end != coretext::TextBreaks::kDone;
         i = end, end = characters.next()) {
      const std::string_view character = piece.text.substr(i, end - i);
      const double width = Advance(character, *piece.attributes);
      // At least one character per line.
      if (open_ && line_.width > 0 && !FitsOnLine(width)) Finish();
      Place({character, piece.attributes, false}, width);
    }
  }

  void Finish() {
    const Metrics& m = line_.metrics;
    double height = m.ascent + m.descent + (uses_leading_ ? m.leading : 0);
    height = std::max(height, line_.style->minimumLineHeight);
    if (lines_ == 0) first_ascent_ = m.ascent;
    // Spacing goes in front of every line but the first, using the value of the line before. Two
    // lines of 14 with a spacing of 4 make 14 + 4 + 14 = 32, with nothing after the last.
    if (lines_ > 0) height_ += previous_spacing_;
    height_ += height;
    previous_spacing_ = line_.style->lineSpacing;
    // A cut line of 130 in a width of 100 counts as 100. A wrapped line is not limited here,
    // because a single character wider than the width still gets its line.
    width_used_ = std::max(width_used_, cuts_ ? std::min(line_.width, width_) : line_.width);
    ++lines_;
    open_ = false;
    pending_space_ = 0;
  }

  const double width_;
  const bool uses_leading_;
  const ParagraphStyle* style_ = nullptr;
  bool wraps_ = false;
  bool cuts_ = false;
  bool open_ = false;
  double pending_space_ = 0;
  Line line_;
  size_t lines_ = 0;
  double width_used_ = 0;
  double height_ = 0;
  double previous_spacing_ = 0;
  double first_ascent_ = 0;
};

// Cuts the paragraph [start, end) of the text into pieces at its line-break opportunities and
// its runs' edges; the spaces that end an opportunity become pieces of their own.
void AddPieces(const AttributedText& text, size_t start, size_t end, std::vector<Piece>* pieces) {
  const std::string_view s(text.string());
  const std::vector<AttributedText::Run>& runs = text.runs();
  // Only moves forward across the calls to add, which works because their offsets ascend.
  size_t run = 0;
  // Appends [from, to) cut at the runs' edges; `to` never lies past the paragraph.
  auto add = [&](size_t from, size_t to, bool space) {
    while (from < to) {
      while (run + 1 < runs.size() && runs[run].start + runs[run].length <= from) ++run;
      // The runs reach the end of the text, so cut lies beyond from and each pass makes progress.
      const size_t cut = std::min(to, runs[run].start + runs[run].length);
      pieces->push_back({s.substr(from, cut - from), &runs[run].attributes, space});
      from = cut;
    }
  };
  const std::string_view paragraph = s.substr(start, end - start);
  coretext::TextBreaks breaks(paragraph, coretext::TextBreaks::Kind::kLine);
  for (size_t from = 0, to = breaks.following(0); to != coretext::TextBreaks::kDone;
       from = to, to = breaks.next()) {
    // An opportunity lies after the spaces, so "ab  cd" first yields to = 4 and ink = 2: pieces
    // "ab", " " and " ", then "cd".
    size_t ink = to;
    while (ink > from && paragraph[ink - 1] == ' ') --ink;
    add(start + from, start + ink, false);
    // Needed where no space separates two opportunities, as after the hyphen in "well-known";
    // without the mark both parts would be placed as one word. The test skips stretches made of
    // spaces alone, which added no word piece.
    if (ink > from) pieces->back().ends_word = true;
    for (size_t i = ink; i < to; ++i) add(start + i, start + i + 1, true);
  }
}

}  // namespace

const ParagraphStyle& ParagraphStyle::defaultParagraphStyle() {
  static const ParagraphStyle style;
  return style;
}

AttributedText::AttributedText(std::string text, TextRunAttributes attributes)
    : text_(std::move(text)) {
  // Reads the size from text_, as the parameter has been moved from. Empty text gets no run at
  // all.
  if (!text_.empty()) runs_.push_back({0, text_.size(), std::move(attributes)});
}

AttributedText
AttributedText::attributedTextWithAttachment(std::shared_ptr<const TextAttachment> attachment) {
  TextRunAttributes attributes;
  attributes.attachment = std::move(attachment);
  return AttributedText(kAttachmentCharacter, std::move(attributes));
}

const TextRunAttributes& AttributedText::attributesAtIndex(size_t index) const {
  for (const Run& run : runs_) {
    // The runs are in order and gapless, so the first one that ends beyond index contains it.
    if (index < run.start + run.length) return run.attributes;
  }
  return NoAttributes();
}

AttributedText AttributedText::attributedSubstring(size_t start, size_t length) const {
  start = std::min(start, text_.size());
  // Limits the length by the bytes left instead of adding first, which could overflow: start 3
  // with the largest size_t on 10 bytes gives end 10.
  const size_t end = start + std::min(length, text_.size() - start);
  AttributedText piece;
  piece.text_ = text_.substr(start, end - start);
  for (const Run& run : runs_) {
    const size_t from = std::max(start, run.start);
    const size_t to = std::min(end, run.start + run.length);
    // Offsets are rebased to the new text: bytes 2 to 7 of runs [0, 4) and [4, 10) become [0, 2)
    // and [2, 5). Neighbours still differ, so no merge is needed.
    if (from < to) piece.runs_.push_back({from - start, to - from, run.attributes});
  }
  return piece;
}

void AttributedText::append(const AttributedText& other) {
  // Taken before the text grows, since the appended runs shift by the old length.
  const size_t offset = text_.size();
  text_ += other.text_;
  for (const Run& run : other.runs_)
    runs_.push_back({run.start + offset, run.length, run.attributes});
  Merge();
}

void AttributedText::editAttributes(size_t start, size_t length,
                                    const std::function<void(TextRunAttributes&)>& edit) {
  start = std::min(start, text_.size());
  const size_t end = start + std::min(length, text_.size() - start);
  if (start == end || !edit) return;
  std::vector<Run> runs;
  // A range splits a run at each of its ends, so it adds at most two: editing [3, 6) of a single
  // run [0, 10) leaves three.
  runs.reserve(runs_.size() + 2);
  for (const Run& run : runs_) {
    const size_t run_end = run.start + run.length;
    // For a run outside the range both cuts land on the same end of it, so exactly one of the
    // outer branches copies it whole.
    const size_t cut_start = std::clamp(start, run.start, run_end);
    const size_t cut_end = std::clamp(end, run.start, run_end);
    if (cut_start > run.start) runs.push_back({run.start, cut_start - run.start, run.attributes});
    if (cut_end > cut_start) {
      runs.push_back({cut_start, cut_end - cut_start, run.attributes});
      // Called once per overlapping run, on the copy in the new list. runs_ is untouched until the
      // loop ends, so an edit that throws leaves the text as it was.
      edit(runs.back().attributes);
    }
    if (run_end > cut_end) runs.push_back({cut_end, run_end - cut_end, run.attributes});
  }
  runs_ = std::move(runs);
  Merge();
}

void AttributedText::setParagraphStyle(std::optional<ParagraphStyle> style) {
  editAttributes(0, text_.size(), [&](TextRunAttributes& a) { a.paragraphStyle = style; });
}

void AttributedText::setFont(size_t start, size_t length,
                             std::shared_ptr<const coretext::Font> font) {
  // Copies the font instead of moving it, because the edit may run for several runs. A null font
  // goes back to the default one when measured.
  editAttributes(start, length, [&](TextRunAttributes& a) { a.font = font; });
}

void AttributedText::setLink(size_t start, size_t length, std::optional<std::string> link) {
  editAttributes(start, length, [&](TextRunAttributes& a) { a.link = link; });
}

void AttributedText::Merge() {
  std::vector<Run> merged;
  merged.reserve(runs_.size());
  for (Run& run : runs_) {
    // Dropping empty runs first lets equal runs on either side of one meet and merge.
    if (run.length == 0) continue;
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      // Extending the length is enough because the runs adjoin.
      merged.back().length += run.length;
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs_ = std::move(merged);
}

coregraphics::Rect BoundingRectOfAttributedText(const AttributedText& text, coregraphics::Size size,
                                                unsigned options) {
  if (text.empty()) return {};
  const bool fragments = (options & kStringDrawingUsesLineFragmentOrigin) != 0;
  // An infinite, NaN, zero or negative width becomes 0, which Layout takes as no limit.
  const double width = std::isfinite(size.width) && size.width > 0 ? size.width : 0;
  Layout layout(width, (options & kStringDrawingUsesFontLeading) != 0);
  const std::string& s = text.string();
  size_t paragraph_start = 0;
  // A line feed at the very end opens no further line: "a\n" measures as one line, "a\n\nb" as
  // three.
  while (paragraph_start < s.size()) {
    size_t paragraph_end = s.find('\n', paragraph_start);
    if (paragraph_end == std::string::npos) paragraph_end = s.size();
    // An empty paragraph takes the attributes of its line feed.
    const TextRunAttributes& first = text.attributesAtIndex(paragraph_start);
    const ParagraphStyle& style =
        first.paragraphStyle ? *first.paragraphStyle : ParagraphStyle::defaultParagraphStyle();
    std::vector<Piece> pieces;
    AddPieces(text, paragraph_start, paragraph_end, &pieces);
    const bool wraps = style.lineBreakMode < 2 || style.lineBreakMode > 5;
    // Without the line-fragment option both flags are false, so each paragraph stays on one line
    // at its full width.
    layout.AddParagraph(std::move(pieces), style, fragments && wraps, fragments && !wraps,
                        MetricsOf(first));
    paragraph_start = paragraph_end + 1;
  }
  // With the origin on the first baseline and y growing downwards, a first ascent of 11 puts the
  // top at -11.
  const double y = fragments ? 0 : -layout.FirstAscent();
  return {{0, y}, layout.Size()};
}

}  // namespace platform::uikit
