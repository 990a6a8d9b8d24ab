// The engine driven as its host drives it: fixture batches from testing/labeler, a pixel camera
// over their tile and a scripted host answering every request inside the callback.

#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "testing/labeler/labeler_fixtures.h"
#include "testing/labeler/scripted_labeler_host.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vuvizar::labeler {
namespace {

using kvt_testing::PixelCamera;
using kvt_testing::PixelCameraViewport;
using kvt_testing::ReadLabelCandidatesFixture;
using kvt_testing::ScriptedLabelerHost;

struct PixelBox {
  float left, top, right, bottom;
};

PixelBox PixelBoxOf(const PlacedLabel& label) {
  const auto& b = label.screen_space_bounds();
  return {b.top_left().x(), b.top_left().y(), b.top_left().x() + b.size().x(),
          b.top_left().y() + b.size().y()};
}

bool PixelBoxesOverlap(const PixelBox& a, const PixelBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The fixtures' labels differ by rank: rank -> placed label.
std::map<int, const PlacedLabel*> PlacedByRank(const PlacedLabelUpdate& update) {
  std::map<int, const PlacedLabel*> out;
  for (const PlacedLabel& label : update.placed_labels()) out[label.rank()] = &label;
  return out;
}

std::vector<int> PlacedRanks(const PlacedLabelUpdate& update) {
  std::vector<int> ranks;
  for (const auto& [rank, label] : PlacedByRank(update)) ranks.push_back(rank);
  return ranks;
}

// "4 6 20": ranks as doctest prints them.
std::string RankList(const std::vector<int>& ranks) {
  std::string out;
  for (int rank : ranks) out += (out.empty() ? "" : " ") + std::to_string(rank);
  return out;
}

int LabelerStatus(const RunTasksResponse& r) {
  return static_cast<int>(r.labeler_status());
}

struct FixtureSession {
  explicit FixtureSession(LabelerOptions options = {})
      : labeler(CreateLabeler(std::move(options))), impl(dynamic_cast<LabelerImpl&>(*labeler)),
        host(labeler.get(), ScriptedLabelerHost::Answers::kInline) {}

  // Epoch, config set and the pixel camera over tile 14/0/0.
  void Ready() { kvt_testing::SetEpochStyleAndViewport(*labeler, PixelCameraViewport({})); }
  RunTasksResponse Run() { return labeler->RunTasks(&host, false); }

  std::unique_ptr<Labeler> labeler;
  LabelerImpl& impl;
  ScriptedLabelerHost host;
};

TEST_CASE("Labeler places the fixture tiles' labels without overlap and drops the loser") {
  FixtureSession s;
  s.Ready();
  const LabelCandidateBundleId tile_a =
      s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_a.pb"));
  s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_b.pb"));
  s.Run();
  REQUIRE(s.host.placed_updates.size() == 1);
  const PlacedLabelUpdate& first = s.host.placed_updates.front();
  // "Harbour" of tile a (rank 20) outranks tile b's on the same spot (rank 10); each placed
  // label is centred on its tile pixel, which the camera shows one to one.
  struct Expected {
    int rank;
    float x, y;
  };
  const Expected expected[] = {{4, 40, 60}, {6, 200, 30}, {20, 128, 128}};
  const auto placed = PlacedByRank(first);
  REQUIRE(placed.size() == std::size(expected));
  std::map<int, uint64_t> ids;
  for (const Expected& e : expected) {
    CAPTURE(e.rank);
    REQUIRE(placed.contains(e.rank));
    const PixelBox box = PixelBoxOf(*placed.at(e.rank));
    CHECK((box.left + box.right) / 2 == doctest::Approx(e.x));
    CHECK((box.top + box.bottom) / 2 == doctest::Approx(e.y));
    ids[e.rank] = placed.at(e.rank)->id();
  }
  for (int i = 0; i < first.placed_labels_size(); ++i) {
    for (int j = i + 1; j < first.placed_labels_size(); ++j) {
      CAPTURE(i);
      CAPTURE(j);
      CHECK_FALSE(PixelBoxesOverlap(PixelBoxOf(first.placed_labels(i)),
                                    PixelBoxOf(first.placed_labels(j))));
    }
  }

  const RunTasksResponse settled = s.Run();
  CHECK(LabelerStatus(settled) == 3);
  CHECK(settled.next_pass_delay_ms() == -1);

  // Tile a's two labels go.
  s.host.placed_updates.clear();
  s.labeler->RemoveLabelCandidates(tile_a);
  s.Run();
  REQUIRE(s.host.placed_updates.size() == 1);
  const auto& removed_ids = s.host.placed_updates[0].removed_label_ids();
  std::vector<int64_t> removed(removed_ids.begin(), removed_ids.end());
  std::sort(removed.begin(), removed.end());
  std::vector<int64_t> tile_a_ids = {static_cast<int64_t>(ids[4]), static_cast<int64_t>(ids[20])};
  std::sort(tile_a_ids.begin(), tile_a_ids.end());
  CHECK(removed == tile_a_ids);
}

TEST_CASE("Labeler's placement lookup answers from the previous pass") {
  LabelerOptions options;
  options.set_placement_lookup(true);
  FixtureSession s(options);
  REQUIRE(s.impl.placement_lookup() != nullptr);
  s.Ready();
  s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_a.pb"));
  s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_b.pb"));
  s.Run();
  s.Run();
  REQUIRE(!s.host.placed_updates.empty());
  const auto placed = PlacedByRank(s.host.placed_updates.front());
  REQUIRE(placed.size() == 3);
  // Tile b's "Harbour" is the one candidate considered and not placed.
  std::set<int> answered_no;
  for (const LabelCandidate* c : s.impl.state_tracker().GetActiveLabelCandidates()) {
    const int rank = c->GetRenderOpInfo().Rank();
    CAPTURE(rank);
    const bool was_placed = s.impl.placement_lookup()->WasPlacedInPreviousPass(*c);
    CHECK(was_placed == placed.contains(rank));
    if (!was_placed) answered_no.insert(rank);
  }
  CHECK(answered_no == std::set<int>{10});
  // Without the option the engine keeps no lookup.
  CHECK(FixtureSession().impl.placement_lookup() == nullptr);
}

std::string ReadStyleTableFixture(const char* name) {
  std::ifstream in(std::string(KVT_LABELER_STYLE_TABLE_TESTDATA) + "/" + name, std::ios::binary);
  REQUIRE(in.good());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_CASE("Labeler asks for the selected pin's icons when the style changes, before labeling") {
  // Named style 145 (the selected pin) is style 3 of the compact table: its key zooms show the
  // icons "c.png", "P/icons/a.png?v=2" (a table icon with its URL parts) and "kept".
  const std::multiset<std::string> pin_icons = {"P/icons/a.png?v=2", "c.png", "kept"};
  struct Case {
    const char* name;
    bool pre_labeling;
    std::multiset<std::string> icons;
  };
  const Case cases[] = {
      {"switched off", false, {}},
      {"switched on", true, pin_icons},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelerOptions options;
    options.set_pre_labeling_icon_measurements(c.pre_labeling);
    FixtureSession s(options);
    s.host.set_named_styles({{145, 3}});
    s.host.set_style_table(ReadStyleTableFixture("compact_table.bin"));
    s.Ready();
    s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_a.pb"));
    s.Run();
    s.Run();
    CHECK(std::multiset<std::string>(s.host.measured_icon_urls.begin(),
                                     s.host.measured_icon_urls.end()) == c.icons);
    // Passes without a style change ask for nothing more.
    s.labeler->UpdateViewport(PixelCameraViewport(PixelCamera{.pan_x = 1}));
    s.Run();
    CHECK(s.host.measured_icon_urls.size() == c.icons.size());
  }
}

// A selected label carrying its own point operation showing "Cafe" at tile pixel (300, 200),
// with selected styles of the given font sizes (non-text, title, other text, overall). The
// non-text style carries the pin icon "pin.png": with all four styles a selected text label
// shows that icon in place of its text.
SelectedLabel SelectedCafeAtPixel(const std::vector<int>& font_sizes) {
  SelectedLabel selected;
  auto* op = selected.mutable_fallback_label();
  auto* element = op->mutable_primary()->add_element();
  element->set_text("Cafe");
  element->set_multi_zoom_style_index(0);
  op->set_rank(3);
  // World units of tile 14/0/0: 256 per tile pixel, y northward from the world's top.
  auto* point = op->mutable_point_position()->mutable_position()->mutable_point();
  point->set_x(300 * 256.0 - 536870912.0);
  point->set_y(536870912.0 - 200 * 256.0);
  selected.set_world_based_vertex_encoding(
      static_cast<dive_raved_client::WorldBasedVertexEncoding>(6));
  for (int size : font_sizes) {
    auto* style = selected.add_fallback_selected_styles()->add_key_zoom()->mutable_label_style();
    style->mutable_font()->set_text_size(size);
    if (selected.fallback_selected_styles_size() == 1) style->add_icon()->set_icon_url("pin.png");
  }
  return selected;
}

// Tile bytes: a point at tile pixel (x, y) as the tiles encode it, zigzag varints in 16ths.
std::string TilePointData(int x, int y) {
  std::string out;
  for (int64_t c : {int64_t{x} * 16, int64_t{y} * 16}) {
    uint64_t z = (static_cast<uint64_t>(c) << 1) ^ static_cast<uint64_t>(c >> 63);
    while (z >= 0x80) {
      out.push_back(static_cast<char>((z & 0x7F) | 0x80));
      z >>= 7;
    }
    out.push_back(static_cast<char>(z));
  }
  return out;
}

// Tile a's bundle (its inline style is style 0) with its labels replaced by `ops`.
struct TileOp {
  std::string text;
  int x, y;
  int style_index = 0;
};
LabelCandidates BundleOf(const std::vector<TileOp>& ops) {
  LabelCandidates bundle = ReadLabelCandidatesFixture("tile_a.pb");
  auto* group = bundle.mutable_label_group();
  const auto model = group->label_op(0);
  group->clear_label_op();
  int rank = 1;
  for (const TileOp& op : ops) {
    auto* out = group->add_label_op();
    *out = model;
    auto* element = out->mutable_primary()->mutable_element(0);
    element->set_text(op.text);
    element->set_multi_zoom_style_index(op.style_index);
    out->set_rank(rank++);
    out->mutable_point_position()->mutable_position()->set_point_data(TilePointData(op.x, op.y));
  }
  return bundle;
}

std::set<std::string> PlacedTexts(const ScriptedLabelerHost& host) {
  std::set<std::string> texts;
  for (const PlacedLabelUpdate& update : host.placed_updates) {
    for (const PlacedLabel& label : update.placed_labels()) {
      for (const PlacedElement& element : label.elements()) {
        if (element.has_text()) texts.insert(element.text().text_description().text());
      }
    }
  }
  return texts;
}

TEST_CASE("Labeler leaves out tile labels of unknown styles or without a name") {
  FixtureSession s;
  s.Ready();
  s.labeler->AddLabelCandidates(BundleOf({{"Known", 40, 40},
                                          {"Unstyled", 40, 120, /*style_index=*/9},
                                          {"", 40, 200},
                                          {"Also known", 160, 200}}));
  s.Run();
  s.Run();
  CHECK(PlacedTexts(s.host) == std::set<std::string>{"Known", "Also known"});
}

TEST_CASE("Labeler places a tile of 5,000 labels with one measurement each, apart, within the "
          "view") {
  // 100 x 50 labels a few pixels apart over the tile: nearly all of them collide.
  std::vector<TileOp> ops;
  for (int i = 0; i < 5000; ++i) {
    ops.push_back({"L" + std::to_string(i), (i % 100) * 5 / 2, (i / 100) * 5});
  }
  FixtureSession s;
  s.Ready();
  s.labeler->AddLabelCandidates(BundleOf(ops));
  s.Run();
  s.Run();
  // Work and memory grow with the labels, not beyond: one text request per label...
  CHECK(s.host.text_requests <= 5000);
  std::vector<PixelBox> boxes;
  for (const PlacedLabelUpdate& update : s.host.placed_updates) {
    for (const PlacedLabel& label : update.placed_labels()) boxes.push_back(PixelBoxOf(label));
  }
  REQUIRE(!boxes.empty());
  // ...and what is placed is bounded by the screen: labels of at least 20 x 20 pixels, apart,
  // on a 400 x 300 view.
  CHECK(boxes.size() <= 400 * 300 / (20 * 20));
  int overlaps = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) overlaps += PixelBoxesOverlap(boxes[i], boxes[j]);
  }
  CHECK(overlaps == 0);
}

TEST_CASE("Labeler shows an icon placed before its measurement once the measurement arrives") {
  LabelerOptions options;
  // Labels do not wait for their icons: they are placed around a placeholder.
  options.set_skip_icon_wait(true);
  FixtureSession s(options);
  s.host.set_icon_answers(ScriptedLabelerHost::Answers::kLater);
  s.Ready();
  s.labeler->UpdateSelectedLabel(SelectedCafeAtPixel({14, 20, 16, 12}));
  // Updates carry what changed: the Cafe's element as last sent.
  const auto cafe_element = [&]() -> const PlacedElement* {
    for (auto u = s.host.placed_updates.rbegin(); u != s.host.placed_updates.rend(); ++u) {
      for (const PlacedLabel& label : u->placed_labels()) {
        if (label.rank() == 3 && label.elements_size() == 1) return &label.elements(0);
      }
    }
    return nullptr;
  };
  s.Run();
  s.Run();
  REQUIRE(s.host.pending_count() == 1);
  const PlacedElement* placeholder = cafe_element();
  REQUIRE(placeholder != nullptr);
  CHECK_FALSE(placeholder->has_icon());
  CHECK(placeholder->bounds().size().x() == 25);
  s.host.AnswerPending();
  s.Run();
  const PlacedElement* icon = cafe_element();
  REQUIRE(icon != nullptr);
  REQUIRE(icon->has_icon());
  CHECK(icon->icon().layers(0).description().icon_layer_url() == "pin.png");
  CHECK(icon->bounds().size().x() == 16);
}

TEST_CASE("Labeler measures a selected label in its selected styles as well as its own") {
  struct Case {
    const char* name;
    std::vector<int> font_sizes;
    std::multiset<float> measured;  // font sizes "Cafe" was measured in
  };
  const Case cases[] = {
      // The element's own style is the first (non-text) one; the title style sets the text.
      {"four selected styles", {14, 20, 16, 12}, {14, 20}},
      // Without all four the label has no selected styles of its own: measured as it is.
      {"three selected styles", {14, 20, 16}, {14}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    FixtureSession s;
    s.Ready();
    s.labeler->UpdateSelectedLabel(SelectedCafeAtPixel(c.font_sizes));
    s.Run();
    s.Run();
    std::multiset<float> measured;
    for (const TextDescription& d : s.host.measured_texts) {
      if (d.text() == "Cafe") measured.insert(d.font_size());
    }
    CHECK(measured == c.measured);
  }
}

// The inputs every pass needs, the camera tilted by `tilt_degrees`, tile a and tile b, and
// `restriction` and `selected` when set.
struct PipelineInputs {
  double tilt_degrees;
  int harbour_a_flags;  // attributes of tile a's "Harbour"
  int tile_a_cutoff;    // -1: none
  std::optional<Restriction> restriction;
  std::optional<SelectedLabel> selected = std::nullopt;
};

void AddPipelineInputs(FixtureSession& s, const PipelineInputs& in) {
  ViewportUpdate viewport = PixelCameraViewport(PixelCamera{});
  viewport.mutable_camera()->mutable_rotation()->set_tilt(in.tilt_degrees);
  kvt_testing::SetEpochStyleAndViewport(*s.labeler, std::move(viewport));
  LabelCandidates tile_a = ReadLabelCandidatesFixture("tile_a.pb");
  tile_a.mutable_label_group()->mutable_label_op(0)->set_attributes(in.harbour_a_flags);
  if (in.tile_a_cutoff >= 0) tile_a.set_max_tile_zoom(in.tile_a_cutoff);
  s.labeler->AddLabelCandidates(tile_a);
  s.labeler->AddLabelCandidates(ReadLabelCandidatesFixture("tile_b.pb"));
  if (in.restriction) {
    RestrictionsUpdate update;
    *update.add_restrictions() = *in.restriction;
    s.labeler->UpdateRestrictions(update);
  }
  if (in.selected) s.labeler->UpdateSelectedLabel(*in.selected);
}

// The selected "Cafe" whose pin style (the non-text one) has no icon.
SelectedLabel SelectedCafeWithoutPin() {
  SelectedLabel selected = SelectedCafeAtPixel({14, 20, 16, 12});
  selected.mutable_fallback_selected_styles(0)
      ->mutable_key_zoom(0)
      ->mutable_label_style()
      ->clear_icon();
  return selected;
}

Restriction TimelineRestriction() {
  Restriction r;
  r.mutable_timeline_restriction();
  return r;
}

Restriction LiveViewRestriction() {
  Restriction r;
  r.mutable_ar_minimap_live_view_restriction();
  return r;
}

TEST_CASE("Labeler pipeline stages decide which fixture labels a pass places") {
  struct Case {
    const char* name;
    PipelineInputs inputs;
    std::vector<int> placed;  // ranks
  };
  const Case cases[] = {
      {"as made", {0, 0, -1, std::nullopt}, {4, 6, 20}},
      // Flag 0x04 hides a label in views tilted past 20 degrees; the loser takes its spot.
      {"flag 0x04, tilt 25", {25, 0x04, -1, std::nullopt}, {4, 6, 10}},
      {"flag 0x04, tilt 15", {15, 0x04, -1, std::nullopt}, {4, 6, 20}},
      // A bundle cut off at zoom 13 drops labels whose minimum zoom (a tile's labels show from
      // one level above the tile's) reaches it.
      {"tile a cut off at 13", {0, 0, 13, std::nullopt}, {6, 10}},
      {"tile a cut off at 14", {0, 0, 14, std::nullopt}, {4, 6, 20}},
      // The timeline hides every tile label; the live view every label it did not create.
      {"timeline restriction", {0, 0, -1, TimelineRestriction()}, {}},
      {"live-view restriction", {0, 0, -1, LiveViewRestriction()}, {}},
      // A selected label standing in with its own operation is placed, shown as its pin.
      {"selected label with its own operation",
       {0, 0, -1, std::nullopt, SelectedCafeAtPixel({14, 20, 16, 12})},
       {3, 4, 6, 20}},
      // Its text gives way to the pin, so a pin style without an icon leaves nothing to show.
      {"selected label whose pin has no icon",
       {0, 0, -1, std::nullopt, SelectedCafeWithoutPin()},
       {4, 6, 20}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    FixtureSession s;
    AddPipelineInputs(s, c.inputs);
    s.Run();
    REQUIRE(!s.host.placed_updates.empty());
    CHECK(RankList(PlacedRanks(s.host.placed_updates.front())) == RankList(c.placed));
  }
}

TEST_CASE("Labeler keeps the selected label through restrictions and final culling") {
  struct Case {
    const char* name;
    PipelineInputs inputs;
    int cafe_flags;
    std::vector<int> kept;  // ranks of the pass's candidates
  };
  const Case cases[] = {
      {"live-view restriction", {0, 0, -1, LiveViewRestriction()}, 0, {3}},
      {"flag 0x04, tilt 25", {25, 0, -1, std::nullopt}, 0x04, {3, 4, 6, 10, 20}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    FixtureSession s;
    AddPipelineInputs(s, c.inputs);
    SelectedLabel cafe = SelectedCafeAtPixel({14, 20, 16, 12});
    cafe.mutable_fallback_label()->set_attributes(c.cafe_flags);
    s.labeler->UpdateSelectedLabel(cafe);
    s.Run();
    std::vector<int> ranks;
    for (const LabelCandidate* candidate : s.impl.state_tracker().GetActiveLabelCandidates()) {
      ranks.push_back(candidate->GetRenderOpInfo().Rank());
    }
    std::sort(ranks.begin(), ranks.end());
    CHECK(RankList(ranks) == RankList(c.kept));
  }
}

// The fixture tiles, their inline style showing text 18 points tall from zoom 15 on.
LabelCandidates FixtureTileGrowingAt15(const char* name) {
  LabelCandidates tile = ReadLabelCandidatesFixture(name);
  auto* key_zoom = tile.mutable_inline_style(0)->add_key_zoom();
  *key_zoom = tile.inline_style(0).key_zoom(0);
  key_zoom->set_zoom(15);
  key_zoom->mutable_label_style()->mutable_font()->set_text_size(18);
  return tile;
}

TEST_CASE("Labeler asks again for its candidates' texts only when what they depend on changed") {
  struct Case {
    const char* name;
    void (*change)(Labeler&);
    float font_size;  // of the texts asked for again; 0: none asked for
  };
  const Case cases[] = {
      {"one-pixel pan",
       [](Labeler& l) { l.UpdateViewport(PixelCameraViewport(PixelCamera{.pan_x = 1})); }, 0},
      {"text scale changed",
       [](Labeler& l) {
         StyleUpdate update;
         update.set_text_scale_changed(true);
         l.UpdateStyle(update);
       },
       14},
      {"zoom 15, where the font grows",
       [](Labeler& l) { l.UpdateViewport(PixelCameraViewport(PixelCamera{.zoom = 15})); }, 18},
      {"zoom 14.9, a pinch short of the level where the font grows",
       [](Labeler& l) {
         ViewportUpdate viewport = PixelCameraViewport(PixelCamera{});
         viewport.set_zoom(14.9f);
         l.UpdateViewport(viewport);
       },
       0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    FixtureSession s;
    s.Ready();
    s.labeler->AddLabelCandidates(FixtureTileGrowingAt15("tile_a.pb"));
    s.labeler->AddLabelCandidates(FixtureTileGrowingAt15("tile_b.pb"));
    s.Run();
    std::set<std::string> texts;
    for (const TextDescription& d : s.host.measured_texts) {
      CHECK(d.font_size() == 14);
      texts.insert(d.text());
    }
    REQUIRE(texts.size() == 3);
    const size_t before = s.host.measured_texts.size();
    c.change(*s.labeler);
    s.Run();
    REQUIRE(s.host.placed_updates.size() == 2);
    std::multiset<std::pair<std::string, float>> asked, expected;
    for (size_t i = before; i < s.host.measured_texts.size(); ++i) {
      asked.emplace(s.host.measured_texts[i].text(), s.host.measured_texts[i].font_size());
    }
    if (c.font_size > 0) {
      for (const std::string& text : texts) expected.emplace(text, c.font_size);
    }
    CHECK(asked == expected);
  }
}

}  // namespace
}  // namespace vuvizar::labeler
