/*
 * Loads one fuzz input as a lazy style table and exercises what it holds, aborting when a result
 * breaks a stated rule. The first byte selects the format and the rest is handed to the loader. A
 * refusal is a normal outcome as long as it carries an error. A loaded table is wrapped in a style
 * table, and each of its styles is then looked up, unpacked and measured.
 */
#include "model/style/fuzz/input_check.h"

#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_fuzz {
namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "style table check failed: %s\n", what);
  std::abort();
}

}  // namespace

std::string CheckStyleTableInput(const uint8_t* data, size_t size) {
  // Must come before data[0] is read; it also keeps size - 1 from wrapping round.
  if (size == 0) return "refused";
  const int32_t format = data[0] % 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(bytes, format, &error);
  if (lazy == nullptr) {
    Require(error.has_value(), "a refused table says why");
    return "refused";
  }
  // A first byte of 7 gives 7 % 4 = 3, so such an input must have returned above.
  Require(format != 3, "format 3 is refused");
  // Every style takes at least a tag and a length byte.
  Require(lazy->styleCount() * 2 <= bytes.size(), "no more styles than the bytes hold");

  auto table = KVTStyleTable::initWithLazyStyleTable(lazy, 0, nullptr, nullptr, nullptr, std::nullopt);
  const KVTStyleTransformTags tags{1, 2};
  for (uint64_t i = 0; i < lazy->styleCount(); ++i) {
    const StyleID id{static_cast<int64_t>(lazy->styleIDAtIndex(i))};
    auto reference = KVTModelFeatureStyle::styleWithStyleID(&id);
    if (const KVTModelStyles* styles = table->stylesForFeatureStyle(reference)) {
      // Starting at 1 gives each entry a predecessor and skips lists of none or one. The strict
      // comparison rejects duplicate zooms as well as wrong order.
      for (size_t s = 1; s < styles->size(); ++s) {
        Require((*styles)[s - 1]->tileZoom() < (*styles)[s]->tileZoom(), "key zooms ascend");
      }
    }
    for (int32_t zoom = -1; zoom <= 31; ++zoom) {
      // The last argument alternates with the zoom, true for even ones, so one sweep covers both
      // values. A null style is an accepted answer.
      auto style = table->styleForFeatureStyle(reference, zoom, &tags, 5, zoom % 2 == 0);
      if (style != nullptr) {
        (void)style->description();
        (void)style->hash();
      }
      (void)table->isStyle(reference, zoom);
    }
    // Declared inside the loop so that the size measured below is that of one style, not a running
    // total.
    dive_raved_client::MultiZoomStyle engine;
    lazy->initializeMultiZoomStyle(&engine, id.value);
    // Shared entries must not let a style's copy outgrow the table by orders of magnitude.
    Require(engine.ByteSizeLong() <=
                (KVTLazyMultiZoomStyleTable::kLabelerCopyPerTableByte + 1) * bytes.size() +
                    KVTLazyMultiZoomStyleTable::kLabelerCopySlack,
            "the label engine's copy stays within its bound");
    for (const auto& key_zoom : engine.key_zoom()) {
      Require(key_zoom.zoom() >= 0 && key_zoom.zoom() <= 31, "key zooms lie in 0-31");
    }
  }
  // The indices are fixed and do not depend on the table's contents; the results are dropped, as
  // only completing the calls matters.
  for (uint64_t u = 0; u < 4; ++u) (void)lazy->URLAtIndex(u);
  for (int32_t named = -1; named < 4; ++named) {
    (void)table->styleForFeatureStyle(KVTModelFeatureStyle::styleWithNamedStyle(named), 5);
  }
  return "loaded";
}

}  // namespace kvt_fuzz
