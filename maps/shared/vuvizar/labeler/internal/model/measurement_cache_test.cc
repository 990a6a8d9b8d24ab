/*
 * Exercises the three caches through their public calls, playing the host by building responses by
 * hand, and then checks the keys they are indexed by. The cache cases follow one pattern: record a
 * key for a user, take a request, insert an answer with that request's id and read it back with
 * Get. Request ids link the steps, so the order of NextRequest calls matters wherever an id is
 * written as a literal. The last cases cover key equality, hashing and the building of text keys
 * from font styles.
 */
#include "corelib/hash/hash.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <doctest/doctest.h>

#include <string>

namespace vuvizar::labeler {
namespace {

const BundleOrCalloutId kBundleA = LabelCandidateBundleId(1);
const BundleOrCalloutId kBundleB = LabelCandidateBundleId(2);
// The same number as a callout is another user.
const BundleOrCalloutId kCallout1 = CalloutCandidateId(1);

// Italic, tracking and outline keep the key's defaults, so two calls with the same text give equal
// keys.
TextMeasurementKey Text(const std::string& text) {
  TextMeasurementKey key;
  key.text = text;
  key.font_size = 12;
  key.font_weight = TextDescription_FontWeight_FONT_WEIGHT_REGULAR;
  return key;
}

// The id decides which key the answer lands on; the width is what the tests use to tell one answer
// from another.
MeasureTextResponse TextAnswer(uint64_t id, float width) {
  MeasureTextResponse r;
  r.set_request_id(id);
  r.mutable_size()->set_x(width);
  r.set_ascent(3);
  return r;
}

TEST_CASE("a text key is counted per user, requested once and served while used") {
  TextMeasurementCache cache;
  const TextMeasurementKey key = Text("Lisboa");
  CHECK_FALSE(cache.RecordAdded(kBundleA, key));  // new: request it
  // Returns true without raising the count. With the callout below the count is 2, so one removal
  // for each user brings it to 0.
  CHECK(cache.RecordAdded(kBundleA, key));        // the same user counts once
  CHECK(cache.RecordAdded(kCallout1, key));

  const MeasureTextRequest first = cache.NextRequest(key, std::nullopt);
  // The key is still unmeasured, yet a second request is allowed. Both stay pending, which is why
  // answers 0 and 1 are each accepted below.
  const MeasureTextRequest second = cache.NextRequest(key, std::nullopt);
  CHECK(first.request_id() == 0);  // ids from 0, consecutive
  CHECK(second.request_id() == 1);
  CHECK(first.text_description().text() == "Lisboa");
  // Presence is checked, not the value: italic is false here but must still be sent.
  CHECK(first.text_description().has_italic());
  CHECK(first.text_description().font_weight() == TextDescription_FontWeight_FONT_WEIGHT_REGULAR);

  // Known and in use, but null until an answer arrives.
  CHECK(cache.Get(key) == nullptr);
  cache.Insert(TextAnswer(0, 40));
  REQUIRE(cache.Get(key) != nullptr);
  CHECK(cache.Get(key)->size.x() == 40);
  CHECK(cache.Get(key)->baseline_offset == 3);
  cache.Insert(TextAnswer(1, 41));  // the second answer replaces the first
  CHECK(cache.Get(key)->size.x() == 41);

  cache.RecordRemoved(kBundleA);
  CHECK(cache.Get(key) != nullptr);  // the callout still uses it
  cache.RecordRemoved(kCallout1);
  CHECK(cache.Get(key) == nullptr);  // released: not served, but kept until eviction
  // doctest runs the whole case again from the top for each subcase, so both start with their own
  // cache, holding a released key of width 41.
  SUBCASE("a key revived before eviction needs no request and keeps its measurement") {
    CHECK(cache.RecordAdded(kBundleB, key));
    // The key is still queued from its release, so this passes only if eviction looks at the
    // current count, now 1.
    cache.EvictUnusedMeasurements();
    REQUIRE(cache.Get(key) != nullptr);
    CHECK(cache.Get(key)->size.x() == 41);
  }
  SUBCASE("an evicted key is new again") {
    cache.EvictUnusedMeasurements();
    CHECK_FALSE(cache.RecordAdded(kBundleB, key));
  }
}

TEST_CASE("stale and unknown answers change nothing; an answer for a released key drops it") {
  TextMeasurementCache cache;
  const TextMeasurementKey key = Text("Porto");
  cache.RecordAdded(kBundleA, key);
  const uint64_t before_clear = cache.NextRequest(key, std::nullopt).request_id();
  // Id 77 has no pending entry, so nothing is stored although the key is waiting for an answer.
  cache.Insert(TextAnswer(77, 1));  // never handed out
  CHECK(cache.Get(key) == nullptr);
  cache.Clear();
  CHECK_FALSE(cache.RecordAdded(kBundleA, key));
  const uint64_t after_clear = cache.NextRequest(key, std::nullopt).request_id();
  CHECK(after_clear == before_clear + 1);  // the counter survives the clear
  // Its id was forgotten by Clear. Had the counter restarted, this late answer would carry the id
  // of the new request and be taken for its answer.
  cache.Insert(TextAnswer(before_clear, 5));
  CHECK(cache.Get(key) == nullptr);

  cache.RecordRemoved(kBundleA);
  cache.Insert(TextAnswer(after_clear, 6));  // nobody needs it: the entry goes
  // False without any call to EvictUnusedMeasurements: Insert itself erased the entry, because its
  // count was 0 when the answer came.
  CHECK_FALSE(cache.RecordAdded(kBundleA, key));
}

TEST_CASE("icon answers: a failure is stored and not asked again; widths are truncated") {
  IconMeasurementCache cache;
  IconMeasurementKey key;
  key.icon_url = "icon/name=cafe&scale=4";
  key.scale = 1.5f;
  key.width = 23.7f;
  key.height = 8.0f;
  CHECK_FALSE(cache.RecordAdded(kBundleA, key));
  const MeasureIconLayerRequest request = cache.NextRequest(key, std::nullopt);
  CHECK(request.icon_layer_description().icon_layer_url() == "icon/name=cafe&scale=4");
  CHECK(request.scale() == 1.5f);
  // Truncated, not rounded: 23.7 would otherwise give 24.
  CHECK(request.width() == 23);
  CHECK(request.height() == 8);

  MeasureIconLayerResponse failed;
  failed.set_request_id(request.request_id());
  failed.set_status(RESPONSE_STATUS_FAILED);
  // A size is given along with the failure to show that the two are stored independently.
  failed.mutable_size()->set_x(10);
  cache.Insert(failed);
  const IconMeasurement* m = cache.Get(key);
  REQUIRE(m != nullptr);
  CHECK(m->failed);
  CHECK(m->size != nullptr);
  CHECK(cache.RecordAdded(kBundleB, key));  // known: no new request

  // Icon bytes travel with the request, keyed by their data key; no width or height.
  IconMeasurementKey bytes_key;
  bytes_key.scale = 2;
  bytes_key.data_key = DataBoundBytesMeasurementKey{9, 1};
  // The key was never recorded; NextRequest doesn't require it. Passing data selects
  // CreateRequestWithData.
  const MeasureIconLayerRequest with_bytes =
      cache.NextRequest(bytes_key, KVTx_corex::Cord(std::string_view("PNG")));
  CHECK(std::string(with_bytes.icon_layer_description().icon_layer_data()) == "PNG");
  CHECK_FALSE(with_bytes.has_width());
}

TEST_CASE("drape requests carry radians and only the geometry settings that differ") {
  DrapePointCache cache;
  DrapePointKey key;
  key.lat_e7 = 100000000;
  key.lng_e7 = -100000000;
  key.bundle_id = LabelCandidateBundleId(5);
  // Strategy, snap and altitude fields are untouched, so the request must carry neither geometry
  // submessage and no altitude.
  DrapePointRequest r = cache.NextRequest(key, std::nullopt);
  // Expected from python3: 100000000 * 1e-7 * math.pi / 180.
  CHECK(r.latitude_rad() == 0.17453292519943295);
  CHECK(r.longitude_rad() == -0.17453292519943295);
  CHECK(r.bundle_id() == 5);
  CHECK_FALSE(r.has_altitude_m());
  CHECK_FALSE(r.has_geometry_snap_parameters());
  CHECK_FALSE(r.has_geometry_projection_parameters());

  key.projection_strategy = dive_raved_client::GeometryProjectionParameters_Strategy_STRATEGY_1;
  key.altitude_centi = 250;
  r = cache.NextRequest(key, std::nullopt);
  CHECK(r.altitude_m() == 2.5);
  CHECK(r.geometry_projection_parameters().strategy() ==
        dive_raved_client::GeometryProjectionParameters_Strategy_STRATEGY_1);
  // The projection strategy set above stays in the key, so its absence from the next request shows
  // that snap takes precedence.
  key.snap_data = dive_raved_client::GeometrySnapParameters_Data_DATA_2;
  r = cache.NextRequest(key, std::nullopt);  // a snap setting wins over the projection
  CHECK(r.has_geometry_snap_parameters());
  // The submessage exists because of the data setting alone; a strategy equal to its default is
  // left unset inside it.
  CHECK_FALSE(r.geometry_snap_parameters().has_strategy());
  CHECK_FALSE(r.has_geometry_projection_parameters());
}

TEST_CASE("drape answers: a height, a point, not draped, or nothing") {
  DrapePointCache cache;
  DrapePointKey key;
  key.bundle_id = LabelCandidateBundleId(1);
  cache.RecordAdded(kBundleA, key);
  // Takes a new request for each answer, since Insert uses up the id. The key is recorded once, so
  // successive answers act on the same entry and the order of the calls below matters.
  auto answer = [&](int status, auto fill) {
    DrapePointResponse r;
    r.set_request_id(cache.NextRequest(key, std::nullopt).request_id());
    r.set_status(static_cast<ResponseStatus>(status));
    fill(r);
    cache.Insert(r);
  };
  // With no geometry in the response, the stored value is the empty alternative: Get is non-null,
  // unlike for a key without an answer.
  answer(1, [](DrapePointResponse&) {});
  REQUIRE(cache.Get(key) != nullptr);
  CHECK(std::holds_alternative<std::monostate>(*cache.Get(key)));
  answer(1, [](DrapePointResponse& r) { r.set_altitude(7.5f); });
  CHECK(std::get<float>(*cache.Get(key)) == 7.5f);
  answer(2, [](DrapePointResponse& r) { r.set_altitude(1); });  // failed: unchanged
  CHECK(std::get<float>(*cache.Get(key)) == 7.5f);
  answer(1, [](DrapePointResponse& r) { r.set_drape_failed(true); });  // unchanged
  CHECK(std::get<float>(*cache.Get(key)) == 7.5f);
  // A world point replaces the float height, switching the stored variant to its vector
  // alternative.
  answer(1, [](DrapePointResponse& r) {
    r.mutable_world_point()->set_x(1);
    r.mutable_world_point()->set_y(2);
    r.mutable_world_point()->set_z(3);
  });
  CHECK(std::get<KVTx_lumen::math::TVec3<double>>(*cache.Get(key)) ==
        KVTx_lumen::math::TVec3<double>{1, 2, 3});
}

TEST_CASE("measurement keys: signed zeros are one key, absent optionals are not zeros") {
  const KVTx_corex::Hash<IconMeasurementKey> icon_hash;
  IconMeasurementKey a, b;
  a.scale = 0.0f;
  b.scale = -0.0f;
  CHECK(a == b);
  // The two zeros compare equal but differ in their sign bit. Equal keys must hash alike or a hash
  // map could miss an entry, so hashing the raw float bits would break lookups.
  CHECK(icon_hash.hash_with_seed(a, 3) == icon_hash.hash_with_seed(b, 3));
  b.width = 4.0f;
  IconMeasurementKey c = b;
  // b has no height and c has a height of 0. They must stay apart because the request leaves the
  // field out for one and sends 0 for the other.
  c.height = 0.0f;
  CHECK_FALSE(b == c);
  CHECK(icon_hash.hash_with_seed(b, 3) != icon_hash.hash_with_seed(c, 3));

  const KVTx_corex::Hash<TextMeasurementKey> text_hash;
  TextMeasurementKey t = Text("x"), u = Text("x");
  u.font_size = -0.0f;
  t.font_size = 0.0f;
  CHECK(text_hash.hash_with_seed(t, 3) == text_hash.hash_with_seed(u, 3));

  const KVTx_corex::Hash<DrapePointKey> drape_hash;
  DrapePointKey d, e;
  // An altitude of 0 is a real value, distinct from no altitude, just as with the icon height
  // above.
  e.altitude_centi = 0;
  CHECK_FALSE(d == e);
  CHECK(drape_hash.hash_with_seed(d, 3) != drape_hash.hash_with_seed(e, 3));
}

// Each case starts from the same base and applies one change. Unequal keys are required for
// correct lookups; different hashes for these samples show that the changed fields take part in
// the hash.
TEST_CASE("text keys that differ in any one field are different keys, and hash apart") {
  const KVTx_corex::Hash<TextMeasurementKey> hash;
  TextMeasurementKey base = Text("Quay Street");
  base.tracking_permille = 20;
  base.outline_width = 16;
  const struct {
    const char* change;
    void (*apply)(TextMeasurementKey&);
  } cases[] = {
      {"text", [](TextMeasurementKey& k) { k.text = "Quay Streets"; }},
      {"same length text", [](TextMeasurementKey& k) { k.text = "Quay Streat"; }},
      {"font size", [](TextMeasurementKey& k) { k.font_size = 13; }},
      {"weight",
       [](TextMeasurementKey& k) { k.font_weight = TextDescription_FontWeight_FONT_WEIGHT_BOLD; }},
      {"italic", [](TextMeasurementKey& k) { k.italic = true; }},
      {"tracking", [](TextMeasurementKey& k) { k.tracking_permille = -20; }},
      {"outline", [](TextMeasurementKey& k) { k.outline_width = 8; }},
      {"tracking and outline swapped",
       [](TextMeasurementKey& k) {
         // The base has tracking 20 and outline 16. Swapping them keeps the same pair of numbers,
         // so a hash that ignored which field a number came from would collide.
         k.tracking_permille = 16;
         k.outline_width = 20;
       }},
      {"no size and no weight",
       [](TextMeasurementKey& k) {
         k.font_size = 0;
         k.font_weight = static_cast<TextDescription_FontWeight>(0);
       }},
  };
  for (const auto& c : cases) {
    CAPTURE(c.change);
    TextMeasurementKey other = base;
    c.apply(other);
    CHECK_FALSE(other == base);
    CHECK(hash.hash_with_seed(other, 3) != hash.hash_with_seed(base, 3));
  }
  // The opposite check: an untouched copy must be equal and hash the same.
  CHECK(TextMeasurementKey(base) == base);
  CHECK(hash.hash_with_seed(TextMeasurementKey(base), 3) == hash.hash_with_seed(base, 3));
}

TEST_CASE("text keys from font styles, and shown text without line feeds") {
  dive_raved_client::FontStyle font;
  const struct {
    // The values are combined bits: 9 is 8 plus 1, medium together with bold, and bold wins. Light
    // has no weight of its own in these expectations and comes out as regular.
    int flags;
    TextDescription_FontWeight weight;
    bool italic;
  } cases[] = {
      {9, TextDescription_FontWeight_FONT_WEIGHT_BOLD, false},  // bold and medium
      {8, TextDescription_FontWeight_FONT_WEIGHT_MEDIUM, false},
      {16, TextDescription_FontWeight_FONT_WEIGHT_REGULAR, false},  // light
      {2, TextDescription_FontWeight_FONT_WEIGHT_REGULAR, true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.flags);
    font.set_text_flags(c.flags);
    const TextMeasurementKey key = CreateTextMeasurementKey("a", font);
    CHECK(key.font_weight == c.weight);
    CHECK(key.italic == c.italic);
  }
  // The style has no text size yet, which gives 0 in the key. The flags of the last table row are
  // still set, but only the size is read here.
  CHECK(CreateTextMeasurementKey("a", font).font_size == 0.0f);
  font.set_text_size(14);
  font.set_text_tracking_permille(-20);
  font.set_outline_width(16);
  const TextMeasurementKey key = CreateTextMeasurementKey("a\nb", font);
  CHECK(key.font_size == 14.0f);
  CHECK(key.tracking_permille == -20);
  CHECK(key.outline_width == 16);
  // The key keeps the line feed, so these texts are measured separately even though SanitizeText
  // reduces both to the same string.
  CHECK_FALSE(key == CreateTextMeasurementKey("ab", font));
  CHECK(SanitizeText("a\nb") == SanitizeText("ab"));
  // Only the line feeds go: the carriage return stays, and the trailing feed is dropped as well.
  CHECK(SanitizeText("a\r\nb\n") == "a\rb");
  CHECK(SanitizeText("").empty());
}

}  // namespace
}  // namespace vuvizar::labeler
