/*
 * Runs tables of paths through the path helpers and compares the results with literal texts. The
 * rows concentrate on the edges: empty paths, the root, doubled slashes, leading dots and ".."
 * that climbs too far. CAPTURE names the failing input in the single-path and two-path tables.
 */
#include "base/path.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace file {
namespace {

TEST_CASE("paths split into directory and base name, and base names into stem and extension") {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* stem;
    const char* extension;
  };
  const Case cases[] = {
      {"/", "/", "", "", ""},
      {"a/", "a", "", "", ""},
      {"a//b", "a/", "b", "b", ""},
      {"abc", "", "abc", "abc", ""},
      {"file", "", "file", "file", ""},
      {"/usr/lib/libz.so", "/usr/lib", "libz.so", "libz", "so"},
      {"/top", "/", "top", "top", ""},
      {"archive.tar.gz", "", "archive.tar.gz", "archive.tar", "gz"},
      {".rc", "", ".rc", "", "rc"},
      {"a.", "", "a.", "a", ""},
      {"dir.d/file", "dir.d", "file", "file", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    const auto [dir, base] = SplitPath(c.path);
    CHECK(dir == c.dir);
    CHECK(base == c.base);
    CHECK(Dirname(c.path) == c.dir);
    CHECK(Basename(c.path) == c.base);
    CHECK(Stem(c.path) == c.stem);
    CHECK(Extension(c.path) == c.extension);
    // The results are views into the argument.
    const string_view path = c.path;
    // Comparing addresses shows that no copy was made. Base name and extension must end where the
    // path ends, even when they are empty, as the extension of "abc" is.
    CHECK(Basename(path).data() >= path.data());
    CHECK(Basename(path).data() + Basename(path).size() == path.data() + path.size());
    CHECK(Extension(path).data() + Extension(path).size() == path.data() + path.size());
  }
}

TEST_CASE("paths join with one slash at each seam") {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // In the last row the second "/" is cut to nothing, so two roots join to one.
  const Case cases[] = {
      {"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
      {"", "", ""},        {"", "/b", "/b"},  {"a/", "", "a/"},   {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.a);
    CAPTURE(c.b);
    CHECK(KVTx_JoinPath(c.a, c.b) == c.joined);
  }

  // The same list is joined twice, with absolute parts treated as relative and with them
  // restarting the path.
  struct ManyCase {
    std::vector<string_view> paths;
    const char* joined;
    const char* joined_honoring_absolute;
  };
  // In the last row the lone "/" is cut to nothing after "a/" in the first mode. In the second it
  // clears "a/", and "b" follows without another slash, giving "/b".
  const ManyCase many[] = {
      {{"a", "b/", "/c"}, "a/b/c", "/c"},
      {{"a", "/b", "c"}, "a/b/c", "/b/c"},
      {{"", "a", "", "b"}, "a/b", "a/b"},
      {{"/", "/x"}, "/x", "/x"},
      {{}, "", ""},
      {{"a/", "/", "b"}, "a/b", "/b"},
  };
  for (const ManyCase& c : many) {
    CHECK(internal::KVTx_JoinPathImpl(false, c.paths) == c.joined);
    CHECK(internal::KVTx_JoinPathImpl(true, c.paths) == c.joined_honoring_absolute);
  }
  // An empty list must give an empty text in this mode as well.
  CHECK(internal::KVTx_JoinPathImpl(true, {}) == "");
}

TEST_CASE("cleaning resolves dots, double dots and repeated or trailing slashes") {
  struct Case {
    const char* path;
    const char* clean;
  };
  // Dots count just as whole components, so "..a", ".b" and "..." are ordinary names. In
  // "a/b/../../.." two names are cancelled and the third ".." stays, while the same climb from
  // "/a/b" stops at the root. In "../a/../.." the middle ".." cancels "a" and the last one is
  // kept.
  const Case cases[] = {
      {"a/./b/../c/", "a/c"},
      {"/../a", "/a"},
      {"../a/..", ".."},
      {"a/..", "."},
      {"", "."},
      {"//a//b", "/a/b"},
      {"/", "/"},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"../..", "../.."},
      {"./", "."},
      {"a/b/", "a/b"},
      {"/a/b/../../..", "/"},
      {"..a/.b", "..a/.b"},
      {"a/.../b", "a/.../b"},
      {"///", "/"},
      {"a//./../b", "b"},
      {"../a/../..", "../.."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    CHECK(KVTx_CleanPath(c.path) == c.clean);
  }
  // A NUL byte is an ordinary character, not the end of the path.
  CHECK(KVTx_CleanPath(std::string("a\0b/../c", 8)) == "c");
}

TEST_CASE("slashes are added, collapsed and recognised at the start") {
  CHECK(AddSlash("a") == "a/");
  CHECK(AddSlash("a/") == "a/");
  CHECK(AddSlash("") == "");
  // A trailing slash survives here, unlike in KVTx_CleanPath.
  CHECK(CollapseSlashes("//a///b/") == "/a/b/");
  CHECK(CollapseSlashes("a") == "a");
  CHECK(IsAbsolutePath("/a"));
  CHECK_FALSE(IsAbsolutePath("a/"));
  CHECK_FALSE(IsAbsolutePath(""));
}

}  // namespace
}  // namespace file
