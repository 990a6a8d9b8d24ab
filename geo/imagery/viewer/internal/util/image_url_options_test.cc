#include "geo/imagery/viewer/internal/util/image_url_options.h"
#include "photos/util/image_url_options/tokenizer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <vector>

using geo_imagery_viewer::photos::Tokenizer;
using geo_imagery_viewer::util::SetThumbnailOptionsInWIXOBaseURL;
using geo_imagery_viewer::util::SetTileOptionsInWIXOBaseURL;
using geo_imagery_viewer::util::WIXOReprojectionOptions;

namespace {

std::vector<std::string> Options(const char* text) {
  std::vector<std::string> out;
  for (Tokenizer t(text); !t.IsDone(); t.Next()) out.push_back(t.current_option());
  return out;
}

}  // namespace

TEST_CASE("the tokenizer reads options as the image service writes them") {
  struct Case {
    const char* text;
    std::vector<std::string> options;
  };
  for (const Case& c : {
           Case{"w400-h300-no", {"w400", "h300", "no"}},
           Case{"r-90-k-no", {"r-90", "k", "no"}},
           Case{"w-1-h-1-s-1-c", {"c"}},
           Case{"a--b---c", {"a", "b", "c"}},
           Case{"O12345-78901-x", {"O12345-78901", "x"}},
           Case{"O12345-78901x", {"O12345-78901", "x"}},
           Case{"J1-", {"J1-"}},
           Case{"Jabc", {"Jabc"}},
           Case{"", {}},
           Case{"---", {}},
       }) {
    CAPTURE(c.text);
    CHECK(Options(c.text) == c.options);
  }
  auto child = kvt_testing::RunInChild([] { Tokenizer t(nullptr); });
  CHECK(child.Aborted());
  CHECK(child.err.find("options != nullptr") != std::string::npos);
}

TEST_CASE("tile URLs replace the options they set and keep the others") {
  struct Case {
    const char* base;
    std::optional<std::array<int, 2>> size;
    const char* url;
  };
  for (const Case& c : {
           Case{"p/abc=w400-h300-no", std::nullopt, "p/abc=no-x3-y1-z2"},
           Case{"p/abc=w400-h300-no", std::array<int, 2>{512, 512}, "p/abc=no-x3-y1-z2-w512-h512"},
           Case{"p/abc", std::nullopt, "p/abc=x3-y1-z2"},
           Case{"p/abc=w-1-h-1-k-no-x9", std::nullopt, "p/abc=k-no-x3-y1-z2"},
           Case{"p/abc=w400-fSoften=1,20,0", std::nullopt, "p/abc=fSoften=1,20,0-x3-y1-z2"},
           Case{"p/abc=O12345-78901-w5", std::nullopt, "p/abc=O12345-78901-x3-y1-z2"},
           // An opaque token and an option written right after it stay together, also when
           // that option is dropped and the next one follows it.
           Case{"p/abc=O12345-78901k-Jabcdefghijkw5-no", std::nullopt,
                "p/abc=O12345-78901k-Jabcdefghijk-no-x3-y1-z2"},
           Case{"", std::nullopt, ""},
           Case{"=w5", std::nullopt, ""},
       }) {
    CAPTURE(c.base);
    CHECK(SetTileOptionsInWIXOBaseURL(c.base, {3, 1, 2}, c.size) == c.url);
  }
}

TEST_CASE("thumbnail URLs carry size and, when asked, a reprojection") {
  CHECK(SetThumbnailOptionsInWIXOBaseURL("p/abc=w1-pi5-no", {200, 100}, std::nullopt) ==
        "p/abc=pi5-no-w200-h100");

  WIXOReprojectionOptions reprojection;
  reprojection.orientation.set_heading(10);
  reprojection.orientation.set_tilt(80);
  reprojection.reference_heading = 350;
  // The printf of the C library writes the numbers the service expects.
  char expected[128];
  std::snprintf(expected, sizeof expected, "p/abc=no-w200-h100-pi%f-ya%f-fo%f", 10.0, 20.0, 100.0);
  CHECK(SetThumbnailOptionsInWIXOBaseURL("p/abc=pi5-fo90-no", {200, 100}, reprojection) ==
        expected);
  CHECK(std::string(expected).ends_with("w200-h100-pi10.000000-ya20.000000-fo100.000000"));

  // No tilt: pitch 0.
  reprojection.orientation.clear_tilt();
  CHECK(SetThumbnailOptionsInWIXOBaseURL("p/abc", {1, 2}, reprojection) ==
        "p/abc=w1-h2-pi0.000000-ya20.000000-fo100.000000");
  CHECK(SetThumbnailOptionsInWIXOBaseURL("", {1, 2}, reprojection).empty());

  // Yaw stays below a whole turn, even where a tiny negative one rounds up to it.
  reprojection.reference_heading = 0;
  for (float heading : {360.0f, -0.000001f, 720.5f}) {
    CAPTURE(heading);
    reprojection.orientation.set_heading(heading);
    std::string url = SetThumbnailOptionsInWIXOBaseURL("p/abc", {1, 2}, reprojection);
    CHECK(url.find(heading == 720.5f ? "-ya0.500000-" : "-ya0.000000-") != std::string::npos);
  }
}
