#pragma once

// Helpers for slash-separated paths. Functions that return views point into their argument.

#include "corelib/strings/string_view.h"

#include <span>
#include <string>
#include <utility>

namespace file {

using KVTx_corex::string_view;

// (directory, base name), split at the last '/': "a/b" gives ("a", "b"), "/" gives ("/", ""),
// "a//b" gives ("a/", "b") and "abc" gives ("", "abc").
std::pair<string_view, string_view> SplitPath(string_view path);
string_view Dirname(string_view path);
string_view Basename(string_view path);

namespace internal {

// (stem, extension) of the base name, split at its last '.': "a.tar.gz" gives ("a.tar",
// "gz"), ".rc" gives ("", "rc") and "dir.d/file" gives ("file", "").
std::pair<string_view, string_view> SplitBasename(string_view path);

// Joins any number of paths with one '/' at each seam, skipping empty ones. With
// `honor_absolute`, a path that begins with '/' drops everything before it.
std::string KVTx_JoinPathImpl(bool honor_absolute, std::span<const string_view> paths);

}  // namespace internal

string_view Stem(string_view path);
string_view Extension(string_view path);

// True when the path is not empty and begins with '/'.
bool IsAbsolutePath(string_view path);

// The path with one '/' appended, unless it is empty or already ends with '/'.
std::string AddSlash(string_view path);

// `a` and `b` joined with exactly one '/' at the seam; an empty side gives the other.
std::string KVTx_JoinPath(string_view a, string_view b);

// The path with ".", "..", repeated and trailing slashes resolved lexically: "a/./b/../c/"
// gives "a/c", "/../a" gives "/a", "../a/.." gives ".." and "" gives ".".
std::string KVTx_CleanPath(string_view path);

// Every run of '/' replaced by one '/'.
std::string CollapseSlashes(string_view path);

}  // namespace file
