// The style table the local map-data service serves (format 1, made from its sample style)
// loads, and every style it names resolves from its first key zoom up.

#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>

namespace kvt_style_table_loopback_test {

TEST_CASE("the local service's format-1 style table loads and resolves every style it names") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  const auto reply = server->request("GET", "/styles/roadmap");
  REQUIRE(reply.status == 200);

  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(reply.body, 1, &error);
  REQUIRE(lazy != nullptr);
  REQUIRE(lazy->styleCount() > 0);
  auto table = KVTStyleTable::initWithLazyStyleTable(lazy, 8, nullptr, nullptr, nullptr, std::nullopt);
  for (uint64_t i = 0; i < lazy->styleCount(); ++i) {
    ZRCRef<KVTx_LQVCCompactMultiZoomStyle> message = lazy->compactMultiZoomStyleAtIndex(i);
    REQUIRE(message);
    REQUIRE(message->keyZoomArray_Count() > 0);
    const int32_t first = message->keyZoomArray()->objectAtIndexAs<KVTx_LQVCCompactKeyZoom>(0)->zoom();
    const StyleID id{static_cast<int64_t>(lazy->styleIDAtIndex(i))};
    auto reference = KVTModelFeatureStyle::styleWithStyleID(&id);
    for (int32_t zoom = first; zoom <= 22; ++zoom) {
      CAPTURE(id.value);
      CAPTURE(zoom);
      std::shared_ptr<KVTModelStyle> style = table->styleForFeatureStyle(reference, zoom);
      REQUIRE(style != nullptr);
      // Areas and lines fill or stroke; labels write text or show an icon.
      CHECK((style->hasFillColors() || style->hasStrokes() || style->hasTextStyle() ||
             style->hasIcon()));
      CHECK(table->isStyle(reference, zoom));
    }
  }
  CHECK(server->stop());
}

}  // namespace kvt_style_table_loopback_test
