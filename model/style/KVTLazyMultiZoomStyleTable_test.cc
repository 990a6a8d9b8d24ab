/*
 * Runs doctest cases against small fixture tables in formats 0, 1 and 2 and against generated
 * tables that repeat one large label. Each case loads a table through tableFromData, asks it for
 * styles, URLs or icons, and in several cases unpacks the result either into a KVTMultiZoomStyle
 * or into the label engine's message. Cases that count reports share a pattern whose order
 * matters: install the hook, zero the namespace-level counter, convert the same table twice, then
 * clear the hooks before checking the count.
 */
#include "base/report_error.h"
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/testdata/style_tables_for_test.h"
#include "platform_messages/coded_input_stream_error.h"
#include "renderer/report_recorder_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/epoch_resources.schema.h"
#include "testing/hostile_style_table.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace kvt_lazy_style_table_test {

using namespace kvt_style_tables_for_test;

// REQUIRE ends the test case on a null table, so callers use the result without checking it. Only
// for fixtures that must load: an error that is set fails the test even if a table came back.
std::shared_ptr<KVTLazyMultiZoomStyleTable> Load(const std::string& bytes, int32_t format) {
  std::optional<platform::foundation::Error> error;
  auto table = KVTLazyMultiZoomStyleTable::tableFromData(bytes, format, &error);
  CHECK_FALSE(error);
  REQUIRE(table != nullptr);
  return table;
}

// Gives an empty string both when the error carries no reason and when the reason is not a string,
// so a comparison with the expected text fails instead of dereferencing null.
std::string Reason(const platform::foundation::Error& error) {
  const platform::foundation::Value* reason = error.userInfoValue(ZRCErrorReasonKey);
  const std::string* text = reason != nullptr ? reason->getIf<std::string>() : nullptr;
  return text != nullptr ? *text : "";
}

TEST_CASE("format 0: styles by id, named styles with the first mapping winning") {
  auto table = Load(kFormat0, 0);
  CHECK(table->styleCount() == 2);
  CHECK(table->indexForStyleID(9) == 1);
  // The three kinds of miss answer differently: an unknown id gives this index value, an index out
  // of range gives id 0, and an unknown named style gives all ones.
  CHECK(table->indexForStyleID(8) == 0x7FFFFFFFFFFFFFFF);
  CHECK(table->styleIDAtIndex(5) == 0);
  CHECK(table->styleIDForNamedStyle(3) == 9);
  // Named style 4 is known and maps to id 0, so 0 is a real answer here; only all ones, as for 5
  // below, means unknown.
  CHECK(table->styleIDForNamedStyle(4) == 0);
  CHECK(table->styleIDForNamedStyle(5) == UINT64_MAX);
  // The not-found value of an index lookup may be passed straight in as the sub-style index and
  // must answer all ones, not reach into the maps.
  CHECK(table->styleIDForSubStyleTag(5, 0x7FFFFFFFFFFFFFFF) == UINT64_MAX);
  // Compact lookups on a format 0 table answer null even for index 0.
  CHECK(table->parsedCompactLineStyleAtIndex(0) == nullptr);
  CHECK(table->compactMultiZoomStyleAtIndex(0) == nullptr);
  ZRCRef<KVTx_LQVCMultiZoomStyle> style = table->multiZoomStyleAtIndex(1);
  REQUIRE(style);
  CHECK(style->id_p() == 9);
  CHECK(table->getStyleTableRawBytes() == kFormat0);
}

TEST_CASE("construction fails on unsupported formats, styles without ids and bad bytes") {
  struct Case {
    std::string bytes;
    int32_t format;
    std::string reason;
  };
  const Case cases[] = {
      {kFormat0, 3, "Unsupported StyleTable format 3"},
      {std::string("\x0a\x02\x10\x01", 4), 0, "No StyleID field found in multizoom style at offset 2"},
      {std::string("\x0a\x09\x09\x01", 4), 0, ""},  // length past the end
      {std::string("\x0c", 1), 1, ""},              // an end-group tag at the top
  };
  for (const Case& c : cases) {
    std::optional<platform::foundation::Error> error;
    CHECK(KVTLazyMultiZoomStyleTable::tableFromData(c.bytes, c.format, &error) == nullptr);
    REQUIRE(error);
    // An empty expected reason leaves the wording unchecked; such a case only demands a null table
    // and an error.
    if (!c.reason.empty()) CHECK(Reason(*error) == c.reason);
  }
}

TEST_CASE("every truncation of the fixtures fails cleanly or loads and unpacks") {
  // A cut can leave a labeler entry naming a style past the table: reported, nothing else.
  kvtcore::renderer::ReportRecorder reports;
  for (const auto& [bytes, format] :
       {std::pair{kFormat0, 0}, std::pair{kFormat1, 1}, std::pair{kFormat1Wild, 2}}) {
    // The bound is inclusive, so the last round loads the whole fixture and the first an empty
    // table.
    for (size_t n = 0; n <= bytes.size(); ++n) {
      std::optional<platform::foundation::Error> error;
      auto table = KVTLazyMultiZoomStyleTable::tableFromData(bytes.substr(0, n), format, &error);
      if (!table) continue;
      for (uint64_t i = 0; i < table->styleCount(); ++i) {
        // Both accessors are tried whatever the format, and whichever yields a style is unpacked.
        if (auto s = table->compactMultiZoomStyleAtIndex(i)) {
          KVTMultiZoomStyle::multiZoomStyleFromCompactProto(*s, table.get());
        }
        if (auto s = table->multiZoomStyleAtIndex(i)) KVTMultiZoomStyle::multiZoomStyleFromProto(*s);
        dive_raved_client::MultiZoomStyle engine;
        table->initializeMultiZoomStyle(&engine, table->styleIDAtIndex(i));
      }
    }
  }
  // Passes when nothing was reported; a report with any other ending, such as one for a parse
  // failure, fails the test.
  for (const std::string& message : reports.messages()) {
    CHECK(message.ends_with(" names a style entry outside the table; skipped"));
  }
}

TEST_CASE("compact tables resolve URLs, icons, strokes and sub-styles") {
  auto table = Load(kFormat1, 1);
  CHECK(table->styleCount() == 2);
  // The given text goes in ahead of the suffix: entry 0 alone is P/icons/a.png, and with "x" it
  // becomes P/icons/ax.png.
  CHECK(table->URL(std::string_view("x"), 0) == "P/icons/ax.png");
  CHECK(table->URLAtIndex(0) == "P/icons/a.png");
  CHECK(table->URLAtIndex(1) == std::nullopt);
  CHECK(table->styleIDForSubStyleTag(5, 0) == 22);
  // Two different misses, one answer: tag 6 is not in map 0, and below map 1 does not exist.
  CHECK(table->styleIDForSubStyleTag(6, 0) == UINT64_MAX);
  CHECK(table->styleIDForSubStyleTag(5, 1) == UINT64_MAX);
  REQUIRE(table->parsedIconAtIndex(1));
  CHECK(table->parsedIconAtIndex(1)->iconURL() == "https://h/i.png");
  CHECK(table->parsedIconAtIndex(3) == nullptr);

  ZRCRef<KVTx_LQVCCompactMultiZoomStyle> compact = table->compactMultiZoomStyleAtIndex(0);
  REQUIRE(compact);
  auto multi = KVTMultiZoomStyle::multiZoomStyleFromCompactProto(*compact, table.get());
  REQUIRE(multi);
  CHECK(multi->substyleIndex() == 0);
  REQUIRE(multi->styles().size() == 1);
  const KVTModelStyle& style = *multi->styles()[0];
  // Stroke indices [-1, 0, 99] over five compact strokes: one stroke, flag set.
  CHECK(style.strokes().size() == 1);
  CHECK(style.hasStrokes());
  CHECK(style.zPlane() == 1);
  REQUIRE(style.icon());
  REQUIRE(style.icon()->layers().size() == 2);
  CHECK(style.icon()->layers()[0]->URLString() == "P/icons/az.png");
  CHECK(style.icon()->layers()[1]->URLString() == "P/icons/ax.png");
}

std::atomic<int> budget_reports{0};

// Counts by a fragment of the message, so rewording that report makes the count 0. Other reports
// pass through uncounted.
bool CountBudgetReports(bool, const char*, const char*, long, const char*, const char* message) {
  if (std::strstr(message, "for the labeler; dropped") != nullptr) ++budget_reports;
  return true;
}

TEST_CASE("a table repeating one large label in 20,000 key zooms costs a multiple of its size") {
  // 185 KB; each key zoom names a label of 64 KB of icons: unbounded, the first lookup took
  // seconds and gigabytes and the label engine's copy was 1.3 GB.
  const std::string bytes = kvt_testing::HostileCompactStyleTable(20000, {5, 9, 40, 9, 3});
  std::optional<platform::foundation::Error> error;
  const auto table = KVTLazyMultiZoomStyleTable::tableFromData(bytes, 1, &error);
  REQUIRE(table != nullptr);
  const double size = static_cast<double>(bytes.size());
  auto within_bounds = [&](const kvt_testing::ResourceUse& use) {
    // For a table of 185 KB this allows about 1 + 1.85 = 2.85 seconds.
    CHECK(use.cpu_seconds < 1 + size * 1e-5);
    // A negative growth skips the memory check. Otherwise 185 KB may cost about 12 MB + 16 MiB,
    // roughly 29 MB, or about 64 MB in a sanitizer build.
    if (use.peak_growth_bytes >= 0) {
      CHECK(static_cast<double>(use.peak_growth_bytes) <
            size * (kvt_testing::SanitizerBuild() ? 256 : 64) + (16 << 20));
    }
  };

  // Declared outside the lambda so that the model outlives the measurement and can be checked
  // afterwards.
  std::shared_ptr<KVTMultiZoomStyle> model;
  within_bounds(kvt_testing::MeasureResourceUse([&] {
    model = KVTMultiZoomStyle::multiZoomStyleFromCompactProto(
        *table->compactMultiZoomStyleAtIndex(0), table.get());
  }));
  REQUIRE(model != nullptr);
  // Zooms 5 and 9 ascend; 40 is out of range, the rest repeat or descend.
  REQUIRE(model->styles().size() == 2);
  CHECK(model->styles()[0]->tileZoom() == 5);
  CHECK(model->styles()[1]->tileZoom() == 9);

  dive_raved_client::MultiZoomStyle engine;
  KVTx_base::SetReportHooks({&CountBudgetReports, nullptr});
  budget_reports = 0;
  within_bounds(
      kvt_testing::MeasureResourceUse([&] { table->initializeMultiZoomStyle(&engine, 1); }));
  dive_raved_client::MultiZoomStyle again;
  table->initializeMultiZoomStyle(&again, 1);
  // Cleared before the checks so that the counting hook does not stay installed for later test
  // cases.
  KVTx_base::SetReportHooks({});
  // The limit is 16 times the table's size plus 64 KiB, about 3 MB here, while thousands of 64 KB
  // labels were asked for. Going past it empties the copy; no partial list of key zooms remains.
  CHECK(engine.key_zoom_size() == 0);
  CHECK(again.key_zoom_size() == 0);
  CHECK(budget_reports == 1);  // once per table

  // A few key zooms stay well inside the bound, each with the whole label.
  const std::string small = kvt_testing::HostileCompactStyleTable(6, {-1, 0, 31, 32, 1000, 7}, 2);
  const auto small_table = KVTLazyMultiZoomStyleTable::tableFromData(small, 1, &error);
  REQUIRE(small_table != nullptr);
  dive_raved_client::MultiZoomStyle copy;
  small_table->initializeMultiZoomStyle(&copy, 1);
  std::vector<int> zooms;
  for (const auto& zoom : copy.key_zoom()) {
    zooms.push_back(zoom.zoom());
    CHECK(zoom.label_style().icon_size() == 2);
  }
  // Only the range 0-31 filters here: -1, 32 and 1000 go, while 7 stays although it follows 31.
  // The KVTMultiZoomStyle path above differs, as it also drops zooms that repeat or descend.
  CHECK(zooms == std::vector<int>{0, 31, 7});
}

TEST_CASE("the label engine's copy inlines icons in index order and leaves no index") {
  auto table = Load(kFormat1, 1);
  dive_raved_client::MultiZoomStyle engine;
  table->initializeMultiZoomStyle(&engine, 21);
  CHECK(engine.id() == 21);
  REQUIRE(engine.key_zoom_size() == 1);
  const dive_raved_client::LabelStyle& label = engine.key_zoom(0).label_style();
  REQUIRE(label.icon_size() == 2);
  // The same two URLs in the same order as the icon layers in the compact test above, so both ways
  // of unpacking must agree.
  CHECK(label.icon(0).icon_url() == "P/icons/az.png");
  CHECK(label.icon(1).icon_url() == "P/icons/ax.png");
  CHECK(label.icon_index_size() == 0);
  CHECK(engine.has_sub_styles());
  CHECK(engine.sub_styles().global_style_id_size() == 1);

  vuvizar::labeler::EpochResources resources;
  // The temporary table lives until the end of this statement, long enough for the call.
  Load(kFormat0, 0)->addLegendNamedStyleMappingToResources(&resources);
  CHECK(resources.named_style_size() == 2);
}

std::atomic<int> outside_reports{0};

bool CountOutsideReports(bool, const char*, const char*, long, const char*, const char* message) {
  if (std::strstr(message, "outside the table") != nullptr) ++outside_reports;
  return true;
}

TEST_CASE("the label engine's copy skips indices and entries outside the table") {
  auto table = Load(kFormat1Wild, 2);
  dive_raved_client::MultiZoomStyle engine;
  KVTx_base::SetReportHooks({&CountOutsideReports, nullptr});
  outside_reports = 0;
  // Both conversions use one table on purpose: the reported flag belongs to the table, so a fresh
  // output message does not bring a second report.
  table->initializeMultiZoomStyle(&engine, 31);
  dive_raved_client::MultiZoomStyle again;
  table->initializeMultiZoomStyle(&again, 31);
  KVTx_base::SetReportHooks({});
  // Five bad indices, two conversions: one report for the table.
  CHECK(outside_reports == 1);
  REQUIRE(engine.key_zoom_size() == 2);
  // Label style 99 does not exist: the key zoom keeps its zoom and no label style.
  CHECK(engine.key_zoom(0).zoom() == 1);
  CHECK_FALSE(engine.key_zoom(0).has_label_style());
  const dive_raved_client::LabelStyle& label = engine.key_zoom(1).label_style();
  // Icon indices [0, 50, -3]: only 0 exists, and its prefix index 7 is past the URL table.
  REQUIRE(label.icon_size() == 1);
  // The icon itself is kept; just its URL is cleared, so no half-built address reaches the label
  // engine.
  CHECK_FALSE(label.icon(0).has_icon_url());
  CHECK(label.icon_index_size() == 0);
  // Indices that could not be resolved are removed as well, not left in the copy for the engine to
  // follow.
  CHECK_FALSE(label.has_annotation_ranking_options_index());
  CHECK_FALSE(label.has_animation_index());
  // The field stays unset, not present with an empty list, unlike the copy of style 21 above,
  // which has one sub-style.
  CHECK_FALSE(engine.has_sub_styles());
}

}  // namespace kvt_lazy_style_table_test
