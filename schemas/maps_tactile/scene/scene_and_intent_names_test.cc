// The name tables of the scene, local-search intent and contribution-origin value sets: names of
// values, empty names for the gaps, exact-case parsing, and first use from several threads.

#include "schemas/geo_serving_proto/offerings/contribution/contribution_origin.schema.h"
#include "schemas/localsearch/lite/intent_type.schema.h"
#include "schemas/maps_tactile/scene/scene_enums.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>
#include <vector>

namespace kvt_scene_and_intent_names_test {

TEST_CASE("names of values, and empty names for numbers between them") {
  // The name functions of three separate enum families all take a plain int, so one function
  // pointer type fits them and a row can ask for numbers that no enumerator has.
  struct Case {
    const char* what;
    const std::string& (*name)(int);
    int value;
    const char* expected;
  };
  // Zero gets no special treatment: imagery type 0 has an empty name while planet 0 and intent 0
  // have real ones. Pairs of neighbours pin the edges of a run, as with planet 29, which is
  // CHARON, and planet 30, which is empty.
  const Case cases[] = {
      {"imagery source 2", maps_tactile::scene::ImagerySource_Name, 2, ""},
      {"imagery source 12", maps_tactile::scene::ImagerySource_Name, 12, ""},
      {"imagery source 99", maps_tactile::scene::ImagerySource_Name, 99, "UNKNOWN_SOURCE"},
      {"imagery type 0", maps_tactile::scene::ImageryType_Name, 0, ""},
      {"imagery type 27", maps_tactile::scene::ImageryType_Name, 27, "INTERNET_PHOTO"},
      {"content 5", maps_tactile::scene::ContentType_Name, 5, "VIDEO"},
      {"planet 0", maps_tactile::scene::Planet_Name, 0, "UNKNOWN_PLANET"},
      {"planet 29", maps_tactile::scene::Planet_Name, 29, "CHARON"},
      {"planet 30", maps_tactile::scene::Planet_Name, 30, ""},
      {"intent 462", localsearch::lite::IntentType_Name, 462, "BABY_STORES"},
      {"intent 52", localsearch::lite::IntentType_Name, 52, ""},
      {"intent 463", localsearch::lite::IntentType_Name, 463, ""},
      {"intent 0", localsearch::lite::IntentType_Name, 0, "INVALID"},
      {"origin 9", geo_serving_proto::offerings::contribution::ContributionOrigin_Name, 9, ""},
      {"origin 11", geo_serving_proto::offerings::contribution::ContributionOrigin_Name, 11,
       "POI_WIZARD_NOTIFICATION_TAG_PUBLISHED_PHOTOS_TASK"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.name(c.value) == c.expected);
  }
}

TEST_CASE("parsing takes exact names only and leaves the output alone otherwise") {
  // The variable is shared by the calls below, so their order matters: one success sets it to 1,
  // then two failures must leave it there.
  maps_tactile::scene::ImageryType type = maps_tactile::scene::VELLANCE;
  REQUIRE(maps_tactile::scene::ImageryType_Parse("OUTDOOR_PANO", &type));
  CHECK(type == 1);
  // Only the case differs from the name accepted above, so a parser that folds case would fail
  // here.
  CHECK_FALSE(maps_tactile::scene::ImageryType_Parse("outdoor_pano", &type));
  CHECK_FALSE(maps_tactile::scene::ImageryType_Parse("", &type));
  CHECK(type == 1);
  // INVALID is 0, so a parse that returned true without writing its output would fail the check
  // for 389.
  localsearch::lite::IntentType intent = localsearch::lite::INVALID;
  REQUIRE(localsearch::lite::IntentType_Parse("ESCAPE_ROOMS", &intent));
  CHECK(intent == 389);
}

TEST_CASE("first calls from several threads build one table") {
  std::vector<std::thread> threads;
  // The four slots exist before any thread starts. Each thread writes its own element and the
  // vector never grows, which is why no lock is needed.
  std::vector<const std::string*> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while threads run. The
    // address of the name is stored, not a copy of its text.
    threads.emplace_back([&seen, i] { seen[i] = &localsearch::lite::IntentType_Name(1); });
  }
  // Joining makes the writes to the slots visible to this thread, and a std::thread destroyed
  // while still joinable would end the process.
  for (std::thread& t : threads) t.join();
  for (const std::string* name : seen) {
    // Addresses are compared because two tables would hold equal text at different places, which a
    // comparison of strings could not tell apart.
    CHECK(name == seen[0]);
    CHECK(*name == "RESTAURANTS");
  }
}

}  // namespace kvt_scene_and_intent_names_test
