/*
 * Checks the lookup against a fake style tracker that holds four styles in one table and one
 * epoch. The tracker answers null for another table, epoch or id, so an argument passed on wrongly
 * shows up as a not-found error. The test case runs the successes first, then the failures with
 * their exact messages, and last a key that carries its own epoch.
 */
#include "maps/shared/vuvizar/labeler/internal/label_family_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LineLabelCandidate;
using dive_raved_client::MultiZoomStyle;

const EpochResourcesIdentifier kEpoch{7, std::nullopt};

// Styles by id in table 2 of kEpoch, its current epoch.
class Tracker : public StyleTracker {
 public:
  explicit Tracker(const LabelerOptions* options) : StyleTracker(options, false) {
    // Makes kEpoch the epoch that a key without one falls back on.
    UpdateEpoch(kEpoch);
  }
  // Style `id` with one key zoom whose label style sets the family zoom in eighths, if given.
  void Add(int64_t id, std::optional<int32_t> eighths) {
    MultiZoomStyle style;
    auto* label = style.add_key_zoom()->mutable_label_style();
    label->set_text_color(1);
    // Left unset for nullopt, so the style still resolves but reports no family zoom.
    if (eighths) label->set_min_pixels_between_repeats_eighths(*eighths);
    auto resolved = std::make_unique<ResolvedStyle>();
    resolved->style = std::make_unique<MultiZoomStyle>(std::move(style));
    // Adding an id again destroys the style stored before, and with it the pointers
    // GetResolvedStyle gave out.
    styles_[id] = std::move(resolved);
  }
  const ResolvedStyle* GetResolvedStyle(int32_t table, const EpochResourcesIdentifier& id,
                                        int64_t style_id) const override {
    if (table != 2 || !(id == kEpoch)) return nullptr;
    auto it = styles_.find(style_id);
    return it == styles_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<int64_t, std::unique_ptr<ResolvedStyle>> styles_;
};

// With an element but no text the element exists and is empty, the case valued 15; without an
// element `text` is ignored.
LineLabelCandidate Candidate(std::optional<int64_t> style, std::optional<std::string> text,
                             bool with_element = true, int kind = 1) {
  LineLabelCandidate c;
  if (style) c.set_multi_zoom_style_id(*style);
  if (with_element) {
    c.mutable_element();
    if (text) c.mutable_element()->set_text(*text);
  }
  c.set_kind(static_cast<LineLabelCandidate::Kind>(kind));
  return c;
}

TEST_CASE("Label family style lookup") {
  LabelerOptions options;
  Tracker tracker(&options);
  // The values cover both signs and less than one level: 12.5, -1.125 and 0.5 must become 12, -1
  // and 0. Rounding down instead of truncating would turn -9 eighths into -2.
  tracker.Add(5, 100);
  tracker.Add(6, -9);
  tracker.Add(7, 4);
  tracker.Add(8, std::nullopt);
  const LabelFamilyStyleLookup lookup(tracker, 2, 14);
  const LabelFamilyKey key{LineLabelCandidateId{}, std::nullopt};
  const LabelCandidateBundleId bundle(3);

  struct Case {
    const char* name;
    LineLabelCandidate candidate;
    int kind_value, style_zoom;
    bool present;
  };
  const Case cases[] = {
      {"100 eighths, text along the line", Candidate(5, "Main St"), 100, 12, true},
      {"-9 eighths, text of another kind", Candidate(6, "Main St", true, 2), 30, -1, true},
      {"4 eighths, element without text", Candidate(7, std::nullopt, true, 1), 15, 0, true},
      {"no family zoom, no element", Candidate(8, std::nullopt, false), 0, 0, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto result = lookup.GetStyleInfo(key, bundle, c.candidate);
    // Stops the test here on an error, since the checks below read the result's value.
    REQUIRE(result.ok());
    CHECK(result->kind_value == c.kind_value);
    CHECK(result->style_zoom == c.style_zoom);
    CHECK(result->present == c.present);
  }

  struct Failure {
    const char* name;
    LineLabelCandidate candidate;
    KVTx_corex::StatusCode code;
    std::string message;
  };
  // Messages are compared whole, so the order and punctuation of the fields count. The float zoom
  // 14 streams as "14", without decimals.
  const Failure failures[] = {
      {"no style id", Candidate(std::nullopt, std::nullopt, false),
       KVTx_corex::StatusCode::kInvalidArgument, "No LineLabelCandidate.multi_zoom_style_id"},
      {"family zoom without element", Candidate(5, std::nullopt, false),
       KVTx_corex::StatusCode::kInvalidArgument, "Missing LineLabelCandidate.element"},
      {"unknown style", Candidate(40, "x"), KVTx_corex::StatusCode::kNotFound,
       "No style found for LineLabelCandidate: epoch={7, nullopt}; bundle_id=3; "
       "config_set_id=2; zoom=14; style_id=40"},
  };
  for (const Failure& f : failures) {
    CAPTURE(f.name);
    const auto result = lookup.GetStyleInfo(key, bundle, f.candidate);
    REQUIRE_FALSE(result.ok());
    CHECK(result.status().code() == f.code);
    CHECK(std::string(result.status().message()) == f.message);
  }
  // A key's own epoch is the one looked up: no style of table 2 there.
  const LabelFamilyKey other{LineLabelCandidateId{}, EpochResourcesIdentifier{8, "k"}};
  // Style 5 exists under kEpoch, so only the key's epoch can make this lookup fail.
  const auto missing = lookup.GetStyleInfo(other, bundle, Candidate(5, "x"));
  REQUIRE_FALSE(missing.ok());
  CHECK(std::string(missing.status().message()).find("epoch={8, <k>}") != std::string::npos);
}

}  // namespace
}  // namespace vuvizar::labeler
