/*
 * Builds two tables from one input, one over a flat copy of the bytes and one over a cord appended
 * in pieces, and puts the same questions to both. Each table's answers become one text, a line per
 * answer, and the two texts must be equal; limits on expanded styles are checked while the text is
 * built. A broken check traps, so the returned word only tells whether anything parsed.
 */
#include "maps/shared/vuvizar/style/legacy/fuzz/input_check.h"

#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table_utils.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace kvt_fuzz {

namespace {

using KVTx_corex::Cord;
using KVTx_corex::StatusOr;
using vuvizar::style::LazyStyleTable;
using vuvizar::style::StyleId;

// Beyond what a table of this size can index: every list is shorter.
constexpr int kIndexes = 48;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lazy style table check failed: %s\n", what);
  __builtin_trap();
}

// One answer as text: the message's bytes or the status, so two tables can be compared.
template <typename T>
std::string Answer(const StatusOr<T>& answer) {
  // The status text is compared too, so both tables must fail with the same code and wording.
  if (!answer.ok()) return "error " + answer.status().ToString();
  if constexpr (std::is_same_v<T, std::string>) {
    return "text " + *answer;
  } else if constexpr (std::is_same_v<T, StyleId>) {
    return "id " + std::to_string(answer->value());
  } else {
    return "message " + answer->SerializeAsString();
  }
}

// Everything the table answers, in one text.
std::string Answers(const LazyStyleTable& table, bool* parsed_any) {
  std::string out;
  // The flag is read off the line's prefix: "index 3" sets it, "no index" does not. A URL that
  // itself reads "error" arrives as "text error" and still counts.
  auto add = [&](const std::string& answer) {
    if (!answer.starts_with("error") && !answer.starts_with("no index")) *parsed_any = true;
    out += answer;
    out += '\n';
  };
  // Starting at -1 also runs the guards against negative indexes.
  for (int i = -1; i < kIndexes; ++i) {
    add(Answer(table.ParseLabelStyleAtIndex(i)));
    add(Answer(table.ParseIconStyleAtIndex(i)));
    add(Answer(table.ParseAreaStyleAtIndex(i)));
    add(Answer(table.ParseModelStyleAtIndex(i)));
    add(Answer(table.ParseSubStylesAtIndex(i)));
    add(Answer(table.ParseDepthAlphaStyleAtIndex(i)));
    add(Answer(table.ParseAnimationAtIndex(i)));
    add(Answer(table.UrlEntryAtIndex(i)));
    add(Answer(table.FullUrlAtIndex(i, "/s")));
    for (int key = 0; key < 4; ++key) add(Answer(table.SubStyleIndexToStyleId(i, key)));
  }
  std::vector<int> named = table.GetNamedStyles();
  // The names come in the map's iteration order, which need not agree between two tables; sorted,
  // order cannot pass for a difference.
  std::sort(named.begin(), named.end());
  for (int n : named) add(Answer(table.GlobalStyleIdForNamedStyle(n)));
  // The ids of the multi-zoom styles (small ones and whatever the entries hold), each looked
  // up and expanded.
  for (int id = 0; id < kIndexes; ++id) {
    const std::optional<int> index = table.FindIndexOfStyleId(StyleId(id));
    add(index ? "index " + std::to_string(*index) : "no index");
    dive_raved_client::MultiZoomStyle style;
    // The checks below run whatever the status, so what a failed expansion leaves in the message
    // is held to them too.
    const KVTx_corex::Status status =
        vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, id, style);
    // Shared entries must not let an expansion outgrow the table by orders of magnitude.
    if (style.ByteSizeLong() > (vuvizar::style::kMaxExpansionPerTableByte + 1) * table.size() +
                                   vuvizar::style::kExpansionSlack) {
      Fail("an expansion outgrew its bound");
    }
    for (const auto& key_zoom : style.key_zoom()) {
      if (key_zoom.zoom() < 0 || key_zoom.zoom() > 31) Fail("a key zoom outside 0-31");
    }
    add(status.ok() ? "expanded " + style.SerializeAsString() : "error " + status.ToString());
  }
  return out;
}

}  // namespace

std::string CheckLazyStyleTableInput(const uint8_t* data, size_t size) {
  // Without both header bytes, the reads below would overrun the input and size - 2 would wrap.
  if (size < 2) return "empty";
  const auto format = static_cast<dive_raved::EpochResources_StyleTableFormat>(data[0]);
  const size_t chunk = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  Cord chunked;
  // A chunk of 0 would never advance the loop. With 4, ten bytes are appended as 4, 4 and 2.
  if (chunk == 0) {
    chunked = Cord(bytes);
  } else {
    for (size_t i = 0; i < bytes.size(); i += chunk) chunked.Append(bytes.substr(i, chunk));
  }
  bool parsed_any = false;
  bool parsed_flat = false;
  const LazyStyleTable flat_table(Cord(std::string(bytes)), format);
  const LazyStyleTable chunked_table(chunked, format);
  if (Answers(flat_table, &parsed_flat) != Answers(chunked_table, &parsed_any)) {
    Fail("a chunked table answers otherwise than a flat one");
  }
  // Equal texts imply equal flags, so either would do.
  return parsed_any ? "entries" : "empty";
}

}  // namespace kvt_fuzz
