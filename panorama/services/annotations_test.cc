// Annotations over a recording engine icon manager: sprite geometry by distance and state,
// labels and closed notes on selection, wrapping, merging feature lists and tap picking.

#include "panorama/services/annotations.h"
#include "panorama/services/associated_feature.h"
#include "panorama/services/recording_icon_manager_test_util.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>

namespace kvt_annotations_test {

using panorama_services_testing::Host;

// Builds a type 1 feature out of locals: initWithFeaturePoint copies both the point and the id, so
// neither has to outlive the call. The point gets no coordinate utilities, so it is never on
// screen. Geoid offset 51.5 and icon type 3 are fixed because the first test looks for them on the
// engine's icon, and longitude -9.137 equals the test camera's, so latitude alone sets how far
// apart the two lie.
std::shared_ptr<IVAssociatedFeature> Feature(uint64_t id, double distance, int32_t status = 0,
                                             int64_t origin = 0, double latitude = 38.711,
                                             const char* name = "Pastelaria") {
  IVAssociatedFeaturePoint point(latitude, -9.137, 2, 51.5f, distance, std::nullopt, {});
  auto featureID = GSFeatureIdProto::create();
  featureID->setFprint(id);
  return IVAssociatedFeature::initWithFeaturePoint(&point, featureID.get(), name, std::nullopt,
                                                   status, origin, 3);
}

// The two texts differ so that a test can tell which closing state chose the note.
class Strings final : public IVStringsProvider {
 public:
  std::optional<std::string> permanentlyClosed() override { return "Closed for good"; }
  std::optional<std::string> temporarilyClosed() override { return "Closed for now"; }
};

// Keeps what the manager reports. A null entry in `selected` stands for a deselection, so the
// length and order of the list give the sequence of selection changes.
class Recorder final : public IVAnnotationsManagerDelegate {
 public:
  void annotationsManagerLoadedFeatures(
      IVAnnotationsManager&, const std::vector<std::shared_ptr<IVAssociatedFeature>>& f) override {
    loaded = f.size();
  }
  void annotationsManagerDidSelectFeature(IVAnnotationsManager&,
                                          const std::shared_ptr<IVAssociatedFeature>& feature,
                                          bool) override {
    selected.push_back(feature);
  }
  size_t loaded = 0;
  std::vector<std::shared_ptr<IVAssociatedFeature>> selected;
};

// Members are initialised in declaration order, so `host` must stay ahead of `icons`, and `icons`
// ahead of `manager`, whose initialisers read them. The pixel sizes the tests expect rest on the
// native scale of 2.0 given here.
struct Fixture {
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<IVIconManager> icons = IVIconManager::initWithHost(host);
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  IVAnnotationsManager manager{icons,
                               std::make_shared<Strings>(),
                               IVAnnotationBasicTextStyling::jetloDefaultStyling(),
                               2.0,
                               {}};
  Fixture() { manager.setDelegate(recorder); }
  // Returns the engine's own icon by reference, so a reference taken before a tap shows the state
  // after it. The annotation must still have its icon, as neither pointer is checked.
  const geo_imagery_viewer::api::IconOptions& engineIcon(const IVAnnotation& annotation) {
    return *annotation.iconHandle()->nativeHandleForManager();
  }
};

TEST_CASE("sprite size follows the distance and scale; bounds follow the state") {
  struct Size {
    double distance;
    double scale;
    double multiplier;
    IVAnnotationSpriteSize size;
  };
  // The expected sizes are cut down to whole numbers, not rounded: for a box of 128 the width is
  // 128 * 2.4 = 307.2, kept as 307, and the height 128 * 7.2 = 921.6, kept as 921. In the last row
  // the multiplier alone halves the box of the row above, 48 to 24, although the distance grew
  // from 30 to 40.
  const Size sizes[] = {{3, 2, 1, {128, 307, 921}},
                        {17.5, 2, 1, {112, 268, 806}},
                        {30, 1, 1, {48, 115, 345}},
                        {40, 1, 0.5, {24, 57, 172}}};
  for (const Size& s : sizes) {
    CAPTURE(s.distance);
    const IVAnnotationSpriteSize got = IVAnnotationSpriteSizeFor(s.distance, s.scale, s.multiplier);
    CHECK(got.box == s.size.box);
    CHECK(got.width == s.size.width);
    CHECK(got.height == s.size.height);
  }
  struct Bounds {
    int64_t state;
    std::array<double, 4> topLeftBottomRight;
  };
  // The fractions describe a sheet 24 units wide and 72 tall, with one cell of 24 units per state
  // and the box on units 7 to 17 of its cell. State 1 therefore starts at 24 + 7 = 31 and state 2
  // at 48 + 7 = 55. State 5 has no cell and takes the bounds of state 0.
  const Bounds bounds[] = {{0, {7 / 72.0, 7 / 24.0, 17 / 72.0, 17 / 24.0}},
                           {1, {31 / 72.0, 7 / 24.0, 41 / 72.0, 17 / 24.0}},
                           {2, {55 / 72.0, 7 / 24.0, 65 / 72.0, 17 / 24.0}},
                           {5, {7 / 72.0, 7 / 24.0, 17 / 72.0, 17 / 24.0}}};
  for (const Bounds& b : bounds) {
    CAPTURE(b.state);
    const std::array<double, 4> got = IVAnnotationSpriteBounds(b.state);
    for (int i = 0; i < 4; ++i) CHECK(got[i] == doctest::Approx(b.topLeftBottomRight[i]));
  }

  // And on the engine's icon of an annotation at 3 m, native scale 2.
  Fixture f;
  f.manager.addOrMergeAnnotationForFeature(*Feature(1, 3), false, false);
  auto annotation = f.manager.annotationForFeature(*Feature(1, 3));
  REQUIRE(annotation != nullptr);
  const auto& icon = f.engineIcon(*annotation);
  // The figures of the first size row, distance 3 at scale 2. The icon's size is that of the whole
  // sheet, and its bounds pick out the part for the state.
  CHECK(icon.size().width() == 307);
  CHECK(icon.size().height() == 921);
  CHECK(icon.icon_bounds().top() == doctest::Approx(7 / 72.0));
  CHECK(icon.icon_bounds().right() == doctest::Approx(17 / 24.0));
  CHECK(icon.egm96_offset_from_wgs84() == 51.5f);
  CHECK(icon.type() == 3);
}

TEST_CASE("a name needing three lines becomes two ending in an ellipsis; line feeds are kept") {
  auto styling = IVAnnotationBasicTextStyling::jetloDefaultStyling();
  const std::string longName =
      "Pastelaria e Confeitaria Tradicional de Belém dos Pastéis de Nata Originais";
  // The second argument turns wrapping on; with false the same name comes back unbroken further
  // down. One line feed means two lines.
  ZRCRef<QWIconOptions_Label> label = styling->resolveStyleForLabelText(longName, true);
  REQUIRE(label != nullptr);
  const std::string text(label->text()->text());
  CHECK(std::count(text.begin(), text.end(), '\n') == 1);
  CHECK(text.ends_with("…"));
  CHECK(label->text()->fontSize() == 16.0f);
  CHECK(label->text()->outlineWidth() == 1.5f);
  CHECK(label->anchorTextY() == 0.75f);

  CHECK(std::string(styling->resolveStyleForLabelText("Two\nlines", true)->text()->text()) ==
        "Two\nlines");
  CHECK(std::string(styling->resolveStyleForLabelText(longName, false)->text()->text()) ==
        longName);
  // An empty name gives no label at all instead of an empty one, so a caller has to expect null.
  CHECK(styling->resolveStyleForLabelText("", true) == nullptr);
  CHECK(styling->resolveStyleForSublabelText("Closed")->text()->fontSize() == 14.0f);
  CHECK(IVAnnotationBasicTextStyling::vizeduvDefaultStyling()
            ->resolveStyleForLabelText("A", false)
            ->text()
            ->outlineWidth() == 4.0f);
}

TEST_CASE("selecting a closed place labels it with its note; taps select, deselect and pass") {
  Fixture f;
  // Status 3, temporarily closed, still gets an annotation, unlike status 4 in the merging test.
  auto closed = Feature(1, 10, 3);
  auto other = Feature(2, 10);
  std::vector<std::shared_ptr<IVAssociatedFeature>> list{closed, other};
  f.manager.updateAnnotationsForFeatures(&list, {}, true);
  REQUIRE(f.manager.annotationCount() == 2);
  CHECK(f.recorder->loaded == 2);
  auto annotation = f.manager.annotationForFeature(*closed);

  // The engine's answer is set by hand, so the tap point {5, 5} does not decide what is hit.
  f.host->engine.picked = annotation->iconHandle()->nativeHandleForManager();
  CHECK(f.manager.pickAnnotationAtTapPoint({5, 5}, {}, true));
  CHECK(f.host->engine.pick.touch == 96);  // 48 points at scale 2
  CHECK(annotation->state() == 1);
  const auto& icon = f.engineIcon(*annotation);
  CHECK(icon.label().text().text() == "Pastelaria");
  CHECK(icon.sublabel().text().text() == "Closed for now");
  CHECK(icon.icon_bounds().top() == doctest::Approx(31 / 72.0));

  // A tap on an icon that is no annotation (the view's own pin) deselects but is not consumed.
  auto pin = f.icons->addIconWithLatitude(38.711, -9.137, 0, "pin");
  f.host->engine.picked = pin->nativeHandleForManager();
  CHECK_FALSE(f.manager.pickAnnotationAtTapPoint({5, 5}, {}, true));
  CHECK_FALSE(f.manager.hasCurrentlySelectedAnnotation());
  // `icon` still refers to the same engine icon, so both texts have been taken off it in place.
  CHECK_FALSE(icon.label().has_text());
  CHECK_FALSE(icon.sublabel().has_text());

  // A tap on empty space with a selection deselects and is consumed; without one, it is not.
  f.manager.setSelectedAnnotation(annotation, false);
  f.host->engine.picked = nullptr;
  CHECK(f.manager.pickAnnotationAtTapPoint({5, 5}, {}, true));
  CHECK_FALSE(f.manager.pickAnnotationAtTapPoint({5, 5}, {}, true));
  // The four reports are the first tap's selection, the pin tap's deselection, the selection made
  // in code and the empty tap's deselection. The last tap finds nothing selected and adds none.
  REQUIRE(f.recorder->selected.size() == 4);
  CHECK(f.recorder->selected[1] == nullptr);
}

TEST_CASE("merging lists: closed places filtered, and a selection kept only nearby and found") {
  struct Case {
    const char* name;
    int64_t origin;
    double latitude;  // the camera is at 38.711
    bool cameraHasLocation;
    bool kept;
  };
  // Each later row changes one condition of the first, the only row whose selection is kept. The
  // two distances put the limit somewhere between 11 m and 111 m.
  const Case cases[] = {
      {"found by the service, 11 m away", 2, 38.7111, true, true},
      {"found by the service, 111 m away", 2, 38.712, true, false},
      {"from the host", 0, 38.7111, true, false},
      {"camera without a location", 2, 38.7111, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    auto selected = Feature(1, 10, 0, c.origin, c.latitude);
    f.manager.addOrMergeAnnotationForFeature(*selected, true, false);
    REQUIRE(f.manager.hasCurrentlySelectedAnnotation());
    // Counted from here so that the comparison covers only what the update deletes.
    const auto deletionsBefore = f.host->engine.deletions;
    maps_shared::geom::Camera camera;
    if (c.cameraHasLocation) {
      camera.mutable_location()->set_latitude(38.711);
      camera.mutable_location()->set_longitude(-9.137);
    }
    // Feature 1 is not in the new list, so it can stay only as a kept selection. Feature 2 is
    // permanently closed and feature 3 is not, which leaves one annotation, or two with the
    // selection.
    std::vector<std::shared_ptr<IVAssociatedFeature>> list{Feature(2, 10, 4), Feature(3, 10)};
    f.manager.updateAnnotationsForFeatures(&list, camera, false);
    CHECK(f.manager.hasCurrentlySelectedAnnotation() == c.kept);
    CHECK(f.manager.annotationCount() == (c.kept ? 2 : 1));  // the closed place never shows
    CHECK(f.host->engine.deletions == deletionsBefore + (c.kept ? 0 : 1));
    CHECK(f.manager.annotationForFeature(*Feature(2, 10)) == nullptr);
  }
}

TEST_CASE("adding a feature of origin 1 keeps an existing annotation's feature of origin 0") {
  Fixture f;
  f.manager.addOrMergeAnnotationForFeature(*Feature(1, 10, 0, 0, 38.711, "Host name"), false,
                                           false);
  f.manager.addOrMergeAnnotationForFeature(*Feature(1, 10, 0, 1, 38.711, "Other name"), false,
                                           false);
  // The lookup feature is named Pastelaria, so isEqual would be false against the stored one: the
  // annotation is found by its feature id.
  CHECK(f.manager.annotationForFeature(*Feature(1, 10))->feature()->name() == "Host name");
  // A newer feature of origin 0 does replace the stored one, so the rule goes by origin and not by
  // which came first.
  f.manager.addOrMergeAnnotationForFeature(*Feature(1, 10, 0, 0, 38.711, "New host name"), false,
                                           false);
  CHECK(f.manager.annotationForFeature(*Feature(1, 10))->feature()->name() == "New host name");
}

}  // namespace kvt_annotations_test
