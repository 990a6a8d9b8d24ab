// The lazy style table over hand-encoded tables (testdata/make_fixtures.py): what the walk
// records, lookups by index, id, URL, named style and sub-style, the expansion of compact
// styles, and bad input.

#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"

#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table_utils.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "testing/hostile_style_table.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kvt_lazy_style_table_test {

using KVTx_corex::Cord;
using KVTx_corex::StatusCode;
using vuvizar::style::LazyStyleTable;
using vuvizar::style::StyleId;
namespace drc = dive_raved_client;

constexpr auto kCompact = dive_raved::EpochResources_StyleTableFormat_CompactMultizoomStyleTable;
constexpr auto kMultiZoom = dive_raved::EpochResources_StyleTableFormat_MultizoomStyleTable;

// Reads a fixture whole and unaltered: binary mode keeps newline bytes from being translated on
// platforms that do so. REQUIRE ends the test case when the file cannot be opened, so no check
// runs against an empty string by mistake.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVT_LAZY_STYLE_TABLE_TESTDATA) + "/" + name, std::ios::binary);
  REQUIRE_MESSAGE(in.good(), "missing fixture ", name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes in chunks of `size`, so that every read crosses chunk boundaries.
Cord Chunked(const std::string& bytes, size_t size) {
  // `size` must be above zero, or the loop would not advance. The last chunk may be shorter: 7
  // bytes in chunks of 3 are appended as 3, 3 and 1.
  Cord cord;
  for (size_t i = 0; i < bytes.size(); i += size) cord.Append(bytes.substr(i, size));
  return cord;
}

TEST_CASE("a compact table records its entries and reads each one on demand") {
  // The same checks run over a blob in tiny pieces and over one in pieces of up to 1 MiB, as no
  // answer may depend on how the Cord is split.
  for (size_t chunk : {size_t{3}, size_t{1} << 20}) {
    CAPTURE(chunk);
    const LazyStyleTable table(Chunked(Fixture("compact_table.bin"), chunk), kCompact);
    CHECK(table.ParseAreaStyleAtIndex(0)->z_plane() == 4);
    // The last area style runs past the table: dropped when the table was walked.
    CHECK(table.ParseAreaStyleAtIndex(1).status().code() == StatusCode::kOutOfRange);
    // One index on each side of the list: the fixture has five label styles, so 5 is the first
    // past the end.
    for (int index : {-1, 5}) {
      CAPTURE(index);
      const auto label = table.ParseLabelStyleAtIndex(index);
      CHECK(label.status().code() == StatusCode::kOutOfRange);
      CHECK(label.status().message() ==
            "Proto at index " + std::to_string(index) + " not found.");
    }
    // The walk notes just the offset and length of a payload, so bad bytes inside an entry do not
    // show at construction. The entry keeps its place in the list and fails when it is asked for.
    const auto broken = table.ParseLabelStyleAtIndex(3);
    CHECK(broken.status().code() == StatusCode::kInternal);
    CHECK(broken.status().message() == "Unable to parse cord.");
    CHECK(table.ParseAnimationAtIndex(0)->version() == 4);
    CHECK(table.ParseDepthAlphaStyleAtIndex(0)->mode() == drc::DepthAlphaStyle::MODE_2);
    CHECK(table.environmental_style_id() == 77u);
    CHECK(table.extra_string() == "consistency");

    // A model style carries the material its index names; an index past the list fails.
    const auto model = table.ParseModelStyleAtIndex(0);
    REQUIRE(model.ok());
    // The index stays beside the material copied in, so a caller can still tell which entry the
    // material came from.
    CHECK(model->gltf_material_style_index() == 3);
    CHECK(model->gltf_material_style().field_16() == 0.25f);
    // The model entry exists, but the error of the material lookup becomes the result of the whole
    // call, and no model without its material is returned.
    CHECK(table.ParseModelStyleAtIndex(1).status().code() == StatusCode::kOutOfRange);
    CHECK_FALSE(table.ParseModelStyleAtIndex(2)->has_gltf_material_style());
  }
}

TEST_CASE("multi-zoom styles are found by id in their sorted order") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  // The fixture's ids, in order, are 3, 7, 20 and 2^63+5, so the positions checked here are 0, 2
  // and 3.
  CHECK(table.FindIndexOfStyleId(StyleId(uint64_t{3})) == 0);
  CHECK(table.FindIndexOfStyleId(StyleId(uint64_t{20})) == 2);
  // The top bit set: after every id without it.
  CHECK(table.FindIndexOfStyleId(StyleId((uint64_t{1} << 63) + 5)) == 3);
  // 4 would lie between 3 and 7: the halving closes in on that gap and must end without a
  // position, not with a neighbour's.
  CHECK_FALSE(table.FindIndexOfStyleId(StyleId(uint64_t{4})).has_value());
  const auto missing = table.ParseMultiZoomStyleWithId<drc::CompactMultiZoomStyle>(StyleId(8));
  CHECK(missing.status().code() == StatusCode::kNotFound);
  CHECK(missing.status().message() == "Index not found for multi zoom style");

  // Halving relies on ascending ids. On a list out of order it may step away from the half that
  // holds the id, and the outcome expected here is no position, not a wrong one.
  const LazyStyleTable unsorted(Cord(Fixture("unsorted_table.bin")), kCompact);
  CHECK_FALSE(unsorted.FindIndexOfStyleId(StyleId(3)).has_value());
  CHECK_FALSE(unsorted.FindIndexOfStyleId(StyleId(9)).has_value());

  const LazyStyleTable full(Cord(Fixture("multizoom_table.bin")), kMultiZoom);
  // The caller picks the message type, and it has to fit the table's format: full styles here,
  // compact ones in a compact table.
  const auto style = full.ParseMultiZoomStyleWithId<drc::MultiZoomStyle>(StyleId(12));
  REQUIRE(style.ok());
  CHECK(style->key_zoom_size() == 2);
  CHECK(full.GlobalStyleIdForNamedStyle(145)->value() == 12);
  CHECK(full.extra_string() == "key");
}

TEST_CASE("a table in another format has no entries") {
  // The bytes are those of the compact fixture, which yields entries under its own format, so the
  // emptiness checked below comes from the format value alone.
  const LazyStyleTable table(
      Cord(Fixture("compact_table.bin")),
      dive_raved::EpochResources_StyleTableFormat_CompactMultizoomStyleTableWithInlining);
  CHECK(table.ParseLabelStyleAtIndex(0).status().code() == StatusCode::kOutOfRange);
  CHECK_FALSE(table.FindIndexOfStyleId(StyleId(3)).has_value());
  CHECK(table.GetNamedStyles().empty());
  CHECK(table.UrlEntryAtIndex(0).status().code() == StatusCode::kOutOfRange);
  // With no sub-style maps at all, index 0 is already out of range; NotFound is kept for a map
  // that exists but lacks the tag.
  CHECK(table.SubStyleIndexToStyleId(0, 4).status().code() == StatusCode::kOutOfRange);
}

TEST_CASE("URL entries that name a scheme are locations of their own") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  struct Case {
    int index;
    const char* expected;
  };
  // The fixture's prefix is "P/" and its suffix "?v=2". Entry 0 is "icons/", so with the argument
  // "x" it gives "P/" + "icons/" + "x" + "?v=2". Entries 1, 2 and 4 begin with a scheme and its
  // colon and get just the "x" appended. Entry 3 lacks the colon and is treated like entry 0.
  const Case cases[] = {
      {0, "P/icons/x?v=2"},
      {1, "https://cdn.kvt.invalid/box/x"},
      {2, "http:x"},             // exactly "http:": a scheme
      {3, "P/httpsx?v=2"},       // exactly "https": not one
      {4, "data:image/png;base64,x"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.index);
    CHECK(*table.FullUrlAtIndex(c.index, "x") == c.expected);
  }
  CHECK(*table.UrlEntryAtIndex(2) == "http:");
  // There are five URL entries, so 5 is the first index past them. The error of the entry lookup
  // comes through with its message unchanged.
  const auto past = table.FullUrlAtIndex(5, "x");
  CHECK(past.status().code() == StatusCode::kOutOfRange);
  CHECK(past.status().message() == "URL at index not found");
}

TEST_CASE("named styles: the first mapping stays, styles the legend lacks are dropped") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  std::vector<int> named = table.GetNamedStyles();
  // The names come out of a hash map in no fixed order, so they are sorted before the comparison.
  std::sort(named.begin(), named.end());
  CHECK(named == std::vector<int>{62, 145});
  CHECK(table.GlobalStyleIdForNamedStyle(62)->value() == 100);
  // A dropped mapping leaves no trace: the lookup answers as it does for a named style that the
  // table never mentioned.
  const auto dropped = table.GlobalStyleIdForNamedStyle(63);
  CHECK(dropped.status().code() == StatusCode::kNotFound);
  CHECK(dropped.status().message() == "Global style ID not found for named style ID");
}

TEST_CASE("sub-style maps: the first tag stays, lists pair up to the shorter, bad entries shift") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  // The first argument picks the map, the second is the tag looked up in it.
  CHECK(table.SubStyleIndexToStyleId(0, 4)->value() == 100);
  CHECK(table.SubStyleIndexToStyleId(0, 7)->value() == 200);
  // The second entry does not parse: it has no map, and the third entry's map is the second.
  CHECK(table.ParseSubStylesAtIndex(1).status().code() == StatusCode::kInternal);
  CHECK(table.SubStyleIndexToStyleId(1, 1)->value() == 9);
  // Tag 2 has no style id to pair with, so it is left out of its map. The map itself exists, hence
  // NotFound.
  const auto unpaired = table.SubStyleIndexToStyleId(1, 2);
  CHECK(unpaired.status().code() == StatusCode::kNotFound);
  CHECK(unpaired.status().message() == "Did not find StyleId tag for substyle index 1");
  // Three entries, one of them unparsable, give two maps, so index 2 is out of range here although
  // the list of entries reaches that far.
  const auto past = table.SubStyleIndexToStyleId(2, 1);
  CHECK(past.status().code() == StatusCode::kOutOfRange);
  CHECK(past.status().message() == "Did not find a StyleId for substyle 2");
}

TEST_CASE("a compact style expands into a self-contained multi-zoom style") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  drc::MultiZoomStyle style;
  REQUIRE(vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 3, style).ok());
  CHECK(style.id() == 3);
  // The key zooms are read by position below, so their number has to be settled first; REQUIRE
  // stops the case if it is wrong.
  REQUIRE(style.key_zoom_size() == 3);

  const drc::KeyZoom& first = style.key_zoom(0);
  CHECK(first.zoom() == 5);
  const drc::LabelStyle& label = first.label_style();
  CHECK(label.text_color() == 0xFF112233u);
  // Once the icons are copied in, the indexes that named them are gone: a reader of the result
  // needs no table.
  CHECK(label.icon_index_size() == 0);
  REQUIRE(label.icon_size() == 2);
  // An icon whose URL index lies past the list keeps its location and loses the index.
  CHECK(label.icon(0).icon_url() == "c.png");
  CHECK_FALSE(label.icon(0).has_icon_url_prefix_index());
  CHECK(label.icon(0).icon_url_prefix_index() == -1);
  // Traced: the icon's own location "a.png" is the suffix passed for URL entry 0, giving "P/" +
  // "icons/" + "a.png" + "?v=2".
  CHECK(label.icon(1).icon_url() == "P/icons/a.png?v=2");
  CHECK(label.text_box_style().label_box_raster(0).icon_url() == "https://cdn.kvt.invalid/box/box");
  CHECK(label.text_box_style().label_box_raster_index_size() == 0);
  CHECK(label.annotation_ranking_options().ordered_use_cases_size() == 2);
  // Here the options were found and copied in, so their index is cleared, unlike in the second key
  // zoom below.
  CHECK_FALSE(label.has_annotation_ranking_options_index());
  CHECK(first.depth_alpha_style().field_3() == 0.5f);

  // Ranking options past their list: none, and the index stays for a later look-up.
  const drc::LabelStyle& second = style.key_zoom(1).label_style();
  CHECK_FALSE(second.has_annotation_ranking_options());
  CHECK(second.annotation_ranking_options_index() == 5);
  CHECK(second.icon(0).icon_url() == "kept");
  CHECK(style.key_zoom(2).label_style().text_box_style().label_box_raster(0).icon_url() ==
        "P/icons/frame?v=2");
  // The sub-styles come once, however many key zooms the style has.
  CHECK(style.sub_styles().sub_style_tag_size() == 3);

  drc::MultiZoomStyle by_id;
  REQUIRE(vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, StyleId(3), by_id).ok());
  // Comparing the serialised bytes covers every field at once, so the two overloads cannot differ
  // in one that is not checked above.
  CHECK(by_id.SerializeAsString() == style.SerializeAsString());
}

TEST_CASE("expansion fails only for a missing id or a style without key zooms") {
  const LazyStyleTable table(Cord(Fixture("compact_table.bin")), kCompact);
  drc::MultiZoomStyle untouched;
  // A marker to show that both failures return before the output is written: an early write or
  // clear would lose it or add key zooms.
  untouched.set_config_set("before");
  const auto missing = vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 4, untouched);
  CHECK(missing.code() == StatusCode::kNotFound);
  CHECK(untouched.config_set() == "before");
  CHECK(untouched.key_zoom_size() == 0);
  // Id 7 is in the table, so the lookup succeeds, and the error comes from the style having no key
  // zooms.
  const auto empty = vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 7, untouched);
  CHECK(empty.code() == StatusCode::kInternal);
  CHECK(empty.message() == "Style has zero key zooms");

  // Icons named by indexes that all fail: the label style keeps its own icons and indexes.
  drc::MultiZoomStyle style;
  REQUIRE(vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 20, style).ok());
  const drc::LabelStyle& label = style.key_zoom(0).label_style();
  // With nothing parsed, the icons are not replaced and the indexes are not cleared, so both
  // survive side by side.
  CHECK(label.icon_index_size() == 2);
  REQUIRE(label.icon_size() == 1);
  CHECK(label.icon(0).icon_url() == "old");
}

TEST_CASE("expansion drops key zooms outside 0-31 and stays within a multiple of the table") {
  struct Case {
    const char* what;
    int key_zooms;
    std::vector<int> zooms;
    int icons;
    bool ok;
    std::vector<int> expanded_zooms;
  };
  // In the first case -1, 32 and 1000 go, and the others keep their order. In the second, twelve
  // key zooms at zoom 5 stay twelve: equal zooms are not merged. In the third the bound is passed,
  // and the output is expected empty, not cut short.
  const Case cases[] = {
      {"zooms outside 0-31 dropped", 6, {-1, 0, 31, 32, 1000, 7}, 1, true, {0, 31, 7}},
      {"repeated zooms within the bound", 12, {5}, 2, true, std::vector<int>(12, 5)},
      // 185 KB naming one 64 KB label 20,000 times: 1.3 GB unbounded.
      {"20,000 key zooms over one large label", 20000, {5, 9, 40}, 8, false, {}},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    const std::string bytes = kvt_testing::HostileCompactStyleTable(c.key_zooms, c.zooms, c.icons);
    const LazyStyleTable table(Cord(bytes), kCompact);
    drc::MultiZoomStyle style;
    KVTx_corex::Status status;
    // Only the expansion is measured; building the bytes and walking the table happen before. The
    // style is declared outside the lambda, so its memory is still held when the measurement ends.
    const auto use = kvt_testing::MeasureResourceUse(
        [&] { status = vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 1, style); });
    INFO(status.ToString());
    CHECK(status.ok() == c.ok);
    std::vector<int> zooms;
    for (const drc::KeyZoom& zoom : style.key_zoom()) {
      zooms.push_back(zoom.zoom());
      CHECK(zoom.label_style().icon_size() == c.icons);
    }
    CHECK(zooms == c.expanded_zooms);
    if (!c.ok) CHECK(status.code() == StatusCode::kResourceExhausted);
    const double size = static_cast<double>(bytes.size());
    // For the 185 KB table this allows about 1 + 1.85 = 2.85 seconds of processor time.
    CHECK(use.cpu_seconds < 1 + size * 1e-5);
    // A negative growth skips the memory check. For the 185 KB table the bound is about 12 MB + 16
    // MiB, some 29 MB (about 64 MB in a sanitizer build), far below the 1.3 GB of an unbounded
    // expansion.
    if (use.peak_growth_bytes >= 0) {
      CHECK(static_cast<double>(use.peak_growth_bytes) <
            size * (kvt_testing::SanitizerBuild() ? 256 : 64) + (16 << 20));
    }
  }
}

TEST_CASE("bad tables end the walk early, keeping what came before") {
  const std::string good = Fixture("compact_table.bin");
  struct Case {
    const char* what;
    std::string bytes;
    int label_styles;
  };
  // Each case gives the number of label styles the walk should keep: that index must be out of
  // range and the one before it must parse. Eleven 0xFF bytes all carry the continuation bit,
  // while a varint has at most ten bytes. 0x0B opens a group for field 1 and 0x0C closes one; a
  // stray closing tag at the top does not stop the walk, so all five labels are still found.
  const Case cases[] = {
      {"cut inside the first entry", good.substr(0, 4), 0},
      {"a tag that is not a varint", std::string(11, '\xFF'), 0},
      {"a group nested past 100", std::string(101, '\x0B'), 0},
      {"an end-group tag at the top", std::string("\x0C", 1) + good, 5},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const LazyStyleTable table(Cord(c.bytes), kCompact);
    CHECK(table.ParseLabelStyleAtIndex(c.label_styles).status().code() ==
          StatusCode::kOutOfRange);
    if (c.label_styles > 0) CHECK(table.ParseLabelStyleAtIndex(c.label_styles - 1).ok());
  }
}

TEST_CASE("threads query one table at once and get the same answers") {
  const LazyStyleTable table(Chunked(Fixture("compact_table.bin"), 5), kCompact);
  // Folds results and errors alike into one string. Indexes 0 to 5 include the unparsable label 3
  // and, at 5, an index past both lists, so the failing paths run concurrently too.
  auto answers = [&table] {
    std::string out;
    for (int i = 0; i < 6; ++i) {
      const auto label = table.ParseLabelStyleAtIndex(i);
      out += label.ok() ? label->SerializeAsString() : label.status().ToString();
      const auto url = table.FullUrlAtIndex(i, "s");
      out += url.ok() ? *url : url.status().ToString();
    }
    drc::MultiZoomStyle style;
    out += vuvizar::style::GetMultiZoomStyleFromLazyStyleTable(table, 3, style).ToString();
    return out + style.SerializeAsString();
  };
  const std::string expected = answers();
  // Sized before the threads start and not resized later, so the reference each thread holds to
  // its own string stays valid and no two threads write the same one.
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (std::string& result : seen) {
    threads.emplace_back([&answers, &result] {
      for (int round = 0; round < 20; ++round) result = answers();
    });
  }
  // The strings are read only after the joins. Without them the comparison would race with the
  // writers, and destroying a running std::thread ends the program.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : seen) CHECK(result == expected);
}

}  // namespace kvt_lazy_style_table_test
