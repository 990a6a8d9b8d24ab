#include "corelib/log/internal/vlog_config.h"
#include "corelib/log/vlog_is_on.h"

#include <doctest/doctest.h>

#include <atomic>

namespace KVTx_corex {
namespace log_internal {
namespace {

// Leaves the module list empty and the global level 0 for the next test.
struct ResetVerbosity {
  ~ResetVerbosity() {
    UpdateVModule("");
    UpdateGlobalVLogLevel(0);
  }
};

TEST_CASE("module patterns match with stars and question marks, without backtracking") {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"**", "", true},
      {"a*", "a", true},
      {"*a", "ba", true},
      {"*a", "aba", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "", false},
      {"net*", "net_util", true},
      {"*util", "net_util", true},
      {"*_*", "net_util", true},
      {"n*t*l", "net_util", true},
      {"abc", "abd", false},
      {"ab", "abc", false},
      {"foo*", "foobar", true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.pattern);
    CAPTURE(c.text);
    CHECK(FNMatch(c.pattern, c.text) == c.matches);
  }
}

TEST_CASE("the module list is parsed from pattern=level items") {
  ResetVerbosity reset;
  UpdateGlobalVLogLevel(1);

  UpdateVModule("foo=2,bar");
  CHECK(VLogLevel("src/foo.cc") == 2);
  CHECK(VLogLevel("src/bar.cc") == 1);  // no level: the item is skipped

  UpdateVModule("a=b=3");
  CHECK(VLogLevel("a=b.cc") == 3);
  CHECK(VLogLevel("a.cc") == 1);

  // Nothing parses, and the old entries are gone all the same.
  UpdateVModule("foo=2");
  UpdateVModule("x=y");
  CHECK(VLogLevel("foo.cc") == 1);

  // An earlier pattern that matches a later one shadows it.
  UpdateVModule("foo*=1,foobar=3");
  CHECK(VLogLevel("foobar.cc") == 1);

  UpdateVModule(" net_util = 4 ,x/y=5");
  CHECK(VLogLevel("net_util.cc") == 1);  // the pattern keeps its spaces
  UpdateVModule("net_util=4,x/y=5");
  CHECK(VLogLevel("dir/net_util-inl.h") == 4);
  CHECK(VLogLevel("net_util.pb.cc") == 4);
  CHECK(VLogLevel("x/y.cc") == 5);
  CHECK(VLogLevel("a/x/y.cc") == 1);  // a path pattern matches the whole path

  UpdateVModule("dir/net_util=6");
  CHECK(VLogLevel("dir/net_util-inl.h") == 6);
  CHECK(VLogLevel("other/net_util.h") == 1);
}

TEST_CASE("prepending a pattern returns its old level and drops the patterns it shadows") {
  ResetVerbosity reset;
  UpdateGlobalVLogLevel(2);
  UpdateVModule("tile_cache=5,label*=3");
  CHECK(PrependVModule("tile_*", 7) == 2);
  CHECK(VLogLevel("tile_cache.cc") == 7);
  CHECK(PrependVModule("tile_cache", 1) == 7);
  CHECK(VLogLevel("tile_cache.cc") == 1);
  CHECK(VLogLevel("tile_loader.cc") == 7);
  CHECK(PrependVModule("label_*", 0) == 3);
  // "label_*" was put first and "label*" stays behind it.
  CHECK(VLogLevel("labeler.cc") == 3);
  CHECK(VLogLevel("label_x.cc") == 0);
}

TEST_CASE("sites follow every change of the settings and updates run the callbacks") {
  ResetVerbosity reset;
  static std::atomic<int> updates{0};
  OnVLogVerbosityUpdate([] { updates.fetch_add(1); });

  CHECK_FALSE(VLOG_IS_ON(1));
  CHECK(VLOG_IS_ON(0));
  const int before = updates.load();
  CHECK(UpdateGlobalVLogLevel(2) == 0);
  CHECK(updates.load() == before + 1);
  CHECK(VLOG_IS_ON(2));
  CHECK_FALSE(VLOG_IS_ON(3));
  // The same level again changes nothing and runs no callback.
  CHECK(UpdateGlobalVLogLevel(2) == 2);
  CHECK(updates.load() == before + 1);

  UpdateVModule("vlog_config_test=9");
  CHECK(VLOG_IS_ON(9));
  CHECK(VLOG_IS_ON(6));
  UpdateVModule("other=9");
  CHECK_FALSE(VLOG_IS_ON(3));
  CHECK(VLOG_IS_ON(2));
}

TEST_CASE("a site joins the list once, even when registered twice into an empty list") {
  VLogSite* const saved = SetVModuleListHeadForTestOnly(nullptr);
  static VLogSite first("first.cc");
  static VLogSite second("second.cc");
  // Two threads may both find the site unregistered; the second must not link the site to
  // itself.
  CHECK(RegisterAndInitialize(&first) == 0);
  CHECK(RegisterAndInitialize(&first) == 0);
  CHECK(RegisterAndInitialize(&second) == 0);
  {
    ResetVerbosity reset;
    // Walks the list: a cycle would never end.
    UpdateVModule("first=3,second=4");
    CHECK(first.IsEnabled(3));
    CHECK(second.IsEnabled(4));
    CHECK_FALSE(first.IsEnabled(4));
  }
  CHECK(SetVModuleListHeadForTestOnly(saved) == &second);
}

}  // namespace
}  // namespace log_internal
}  // namespace KVTx_corex
