/*
 * Tests two separate things: how a provider resolves icons and highlight colours from an
 * operation's value list, and how epoch identifiers are read from and written to messages. The
 * provider tests fill a LabelRenderOp, point a provider at its list and query it with a style that
 * holds just a binding key. The epoch tests turn mainly on the difference between an absent
 * consistency key and an empty one.
 */
#include "maps/shared/vuvizar/labeler/internal/model/data_bound_value_provider.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/paint_protocol/painted_region.schema.h"
#include "schemas/stored_tiles/disk_cache.schema.h"
#include "schemas/vuvizar/epoch_resources_identifier.schema.h"

#include <doctest/doctest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::DataBoundValue;
using dive_raved_client::IconStyle;
using dive_raved_client::LabelRenderOp;

// Appends to the list, so the order of calls fixes each value's index and with it which value
// wins.
void AddName(LabelRenderOp& op, uint32_t key, const std::string& name) {
  DataBoundValue* v = op.add_data_bound_value();
  v->set_key(key);
  v->set_string_value(name);
}

IconStyle BoundIcon(uint32_t key) {
  IconStyle style;
  style.set_icon_url_data_binding_key(key);
  return style;
}

TEST_CASE("a bound icon name becomes a resource key that cannot rewrite the request") {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"cafe", "icon/name=cafe&scale=4"},
      // Tile data must not add parameters, a fragment or path steps to the service request.
      {"a&b#c", "icon/name=a%26b%23c&scale=4"},
      {"x?y=1/../z%", "icon/name=x%3Fy%3D1%2F..%2Fz%25&scale=4"},
      // Absolute forms stay as they are; a near miss is a name.
      {"https://example.test/i.png", "https://example.test/i.png"},
      {"http://example.test/i.png", "http://example.test/i.png"},
      {"//cdn.test/i.png", "//cdn.test/i.png"},
      {"data:image/png;base64,AA", "data:image/png;base64,AA"},
      {"http:/x", "icon/name=http%3A%2Fx&scale=4"},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    LabelRenderOp op;
    AddName(op, 7, c.name);
    // The provider keeps a pointer to the list inside `op`, so `op` is declared first and outlives
    // it in each round.
    const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(3), true);
    const auto data = provider.GetIconData(BoundIcon(7));
    REQUIRE(data.has_value());
    REQUIRE(data->name.has_value());
    CHECK(*data->name == c.expected);
    CHECK_FALSE(data->bytes.has_value());
  }
}

TEST_CASE("the last matching value wins, and values that qualify for nothing are skipped") {
  // The list built here is: index 0 key 7 "first", index 1 key 8 "other", index 2 key 7 with
  // bytes, index 3 key 7 with an integer. doctest runs the body afresh for each subcase, so each
  // one starts from this same list.
  LabelRenderOp op;
  AddName(op, 7, "first");
  AddName(op, 8, "other");
  DataBoundValue* bytes = op.add_data_bound_value();
  bytes->set_key(7);
  bytes->set_bytes_value(std::string_view("PNG"));
  DataBoundValue* nothing = op.add_data_bound_value();
  nothing->set_key(7);
  // An integer is neither a name nor bytes. As the last entry it is the first one the backward
  // search meets, and it must be passed over.
  nothing->set_int32_value(1);

  SUBCASE("with icon bytes allowed the bytes at index 2 win, keyed by candidate and index") {
    const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(42), true);
    const auto data = provider.GetIconData(BoundIcon(7));
    REQUIRE(data.has_value());
    REQUIRE(data->bytes.has_value());
    CHECK(std::string(data->bytes->first) == "PNG");
    // The index is 2, the place in the whole list, although this is only the second value with key
    // 7.
    CHECK(data->bytes->second == DataBoundBytesMeasurementKey{42, 2});
    CHECK_FALSE(data->name.has_value());
  }
  SUBCASE("a line-based label takes no bytes: the earlier name applies") {
    const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(0), false);
    // The search passes index 3 (integer), index 2 (bytes not allowed) and index 1 (another key)
    // before it takes index 0.
    const auto data = provider.GetIconData(BoundIcon(7));
    REQUIRE(data.has_value());
    CHECK(data->name == "icon/name=first&scale=4");
  }
  SUBCASE("no key, no values or no match: none") {
    const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(0), true);
    CHECK_FALSE(provider.GetIconData(BoundIcon(0)).has_value());
    CHECK_FALSE(provider.GetIconData(BoundIcon(99)).has_value());
    // A default-constructed provider has a null list, which must give none and not be read.
    CHECK_FALSE(DataBoundValueProvider().GetIconData(BoundIcon(7)).has_value());
  }
}

TEST_CASE("a bound highlight colour reaches the icon layer without its alpha byte") {
  LabelRenderOp op;
  // The order matters: 0xFF112233 comes second, at index 1, and so has to win over 0x80AABBCC.
  for (uint32_t colour : {0x80AABBCCu, 0xFF112233u}) {
    DataBoundValue* v = op.add_data_bound_value();
    v->set_key(4);
    v->set_fixed32_value(colour);
  }
  op.add_data_bound_value()->set_key(4);  // no colour: skipped
  const DataBoundValueProvider provider(&op.data_bound_value(), LabelCandidateId(1), true);
  IconStyle style;
  IconLayer layer;
  provider.ApplyIconHighlightColorData(layer, style);  // the style binds no colour
  CHECK_FALSE(layer.highlight_color.has_value());
  // Key 5 is bound by the style but carried by no value, so the layer must stay without a colour.
  style.set_highlight_color_rgb_data_binding_key(5);
  provider.ApplyIconHighlightColorData(layer, style);
  CHECK_FALSE(layer.highlight_color.has_value());
  style.set_highlight_color_rgb_data_binding_key(4);
  provider.ApplyIconHighlightColorData(layer, style);
  // Index 2 has no colour, so index 1 applies: 0xFF112233 & 0xFFFFFF is 0x112233.
  CHECK(layer.highlight_color == 0x112233u);
}

TEST_CASE("epoch identifiers: message form, string form and identity") {
  EpochResourcesIdentifierProto only_key;
  // Setting an empty string still marks the field as present, and that presence has to survive the
  // conversion.
  only_key.set_consistency_key("");
  const EpochResourcesIdentifier from_key = EpochResourcesIdentifier::FromProto(only_key);
  // The message has no epoch set, so the field reads as its default, 0.
  CHECK(from_key.epoch == 0);
  REQUIRE(from_key.style_table_consistency_key.has_value());
  CHECK(from_key.style_table_consistency_key->empty());
  // An absent key differs from an empty one, in equality and in the hash.
  const EpochResourcesIdentifier absent{0, std::nullopt};
  CHECK_FALSE(from_key == absent);
  // A fixed seed, so that the comparison does not depend on the process.
  const KVTx_corex::Hash<EpochResourcesIdentifier> hash;
  CHECK(hash.hash_with_seed(from_key, 1) != hash.hash_with_seed(absent, 1));
  // An absent key must not be written as an empty one, while the epoch is written even when it is
  // 0.
  CHECK_FALSE(absent.ToProto().has_consistency_key());
  CHECK(absent.ToProto().has_epoch());
  // The round trip starts from the empty key, the case that would be lost if emptiness were taken
  // for absence.
  CHECK(EpochResourcesIdentifier::FromProto(from_key.ToProto()) == from_key);

  std::ostringstream os;
  os << EpochResourcesIdentifier{42, std::nullopt} << " "
     << EpochResourcesIdentifier{7, std::string("k")};
  CHECK(os.str() == "EpochResourcesIdentifier{epoch=42, style_table_consistency_key=<nullopt>} "
                    "EpochResourcesIdentifier{epoch=7, style_table_consistency_key=k}");
}

TEST_CASE("epoch identifiers from every message that carries a style epoch") {
  // Each source with epoch 12 and the given key (none: the field is absent).
  using Factory = std::function<EpochResourcesIdentifier(const std::optional<std::string>&, bool)>;
  // Each factory fills its own message type but has the same signature, so one loop can put all
  // the sources through the same four checks. The bool says whether the consistency key is to be
  // taken over.
  const std::pair<const char*, Factory> sources[] = {
      {"paint parameters",
       [](const std::optional<std::string>& key, bool take) {
         dive_raved::EpochResources m;
         m.set_current_paint_epoch(12);
         if (key) m.set_style_table_consistency_key(*key);
         return EpochResourcesIdentifier::FromEpochResources(m, take);
       }},
      {"tile",
       [](const std::optional<std::string>& key, bool take) {
         dive_raved_client::ClientVectorTile m;
         m.set_major_epoch(12);
         if (key) m.set_style_table_consistency_key(*key);
         return EpochResourcesIdentifier::FromClientVectorTile(m, take);
       }},
      {"stored tile",
       [](const std::optional<std::string>& key, bool take) {
         maps_rnv_tiles::diskcache::TileMetadataProto m;
         m.set_paint_major_epoch(12);
         // A second epoch with another value: the result must be 12, so reading this field by
         // mistake would show up as 99.
         m.set_pertile_epoch(99);
         if (key) m.set_style_table_consistency_key(*key);
         return EpochResourcesIdentifier::FromTileMetadataProto(m, take);
       }},
      {"painted region",
       [](const std::optional<std::string>& key, bool take) {
         dive_raved::PaintedRegion m;
         m.set_major_epoch(12);
         // Serves the same purpose here: the identifier takes the major epoch, not the combined
         // one.
         m.set_combined_epoch(99);
         if (key) m.set_style_table_consistency_key(*key);
         return EpochResourcesIdentifier::FromPaintedRegion(m, take);
       }},
  };
  for (const auto& [name, make] : sources) {
    CAPTURE(name);
    CHECK(make(std::string("ck"), true) == EpochResourcesIdentifier{12, std::string("ck")});
    // With `take` false a key that is present in the message is dropped, and the result equals
    // that of a message without one.
    CHECK(make(std::string("ck"), false) == EpochResourcesIdentifier{12, std::nullopt});
    CHECK(make(std::nullopt, true) == EpochResourcesIdentifier{12, std::nullopt});
    // An empty key that is present is taken over as an empty string, not turned into none.
    CHECK(make(std::string(), true) == EpochResourcesIdentifier{12, std::string()});
  }
}

}  // namespace
}  // namespace vuvizar::labeler
