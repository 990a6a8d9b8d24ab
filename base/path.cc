/*
 * Splits, joins and normalises slash-separated paths as text, without looking at the file system.
 * The splitting functions build on SplitPath and return views into the argument, while the joining
 * and cleaning ones return new strings. An empty path is accepted throughout.
 */
#include "base/path.h"

namespace file {

std::pair<string_view, string_view> SplitPath(string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == string_view::npos) return {path.substr(0, 0), path};
  // The root keeps its slash, or "/top" would have the same directory as "top".
  if (slash == 0) return {path.substr(0, 1), path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

string_view Dirname(string_view path) {
  return SplitPath(path).first;
}

string_view Basename(string_view path) {
  return SplitPath(path).second;
}

namespace internal {

std::pair<string_view, string_view> SplitBasename(string_view path) {
  const string_view base = Basename(path);
  const size_t dot = base.rfind('.');
  // The empty extension is taken at the end of the base name, so it still points into the
  // argument.
  if (dot == string_view::npos) return {base, base.substr(base.size())};
  return {base.substr(0, dot), base.substr(dot + 1)};
}

std::string KVTx_JoinPathImpl(bool honor_absolute, std::span<const string_view> paths) {
  // An upper bound: all the characters plus one slash per seam. The empty list is handled apart
  // because size() - 1 would wrap around.
  size_t capacity = paths.empty() ? 0 : paths.size() - 1;
  for (const string_view path : paths) capacity += path.size();
  std::string result;
  result.reserve(capacity);
  bool trailing_slash = false;
  for (string_view path : paths) {
    if (path.empty()) continue;
    if (path.front() == '/') {
      if (honor_absolute) {
        result.clear();
      } else if (trailing_slash) {
        // Drops one slash, not a run of them: "a/" and "//b" give "a//b".
        path.remove_prefix(1);
      }
    } else if (!result.empty() && !trailing_slash) {
      result += '/';
    }
    result.append(path.data(), path.size());
    trailing_slash = !result.empty() && result.back() == '/';
  }
  return result;
}

}  // namespace internal

string_view Stem(string_view path) {
  return internal::SplitBasename(path).first;
}

string_view Extension(string_view path) {
  return internal::SplitBasename(path).second;
}

bool IsAbsolutePath(string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string AddSlash(string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string KVTx_JoinPath(string_view a, string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  const bool a_slash = a.back() == '/';
  const bool b_slash = b.front() == '/';
  std::string result;
  result.reserve(a.size() + b.size() + 1);
  result.append(a.data(), a.size());
  if (a_slash && b_slash) {
    b.remove_prefix(1);
  } else if (!a_slash && !b_slash) {
    result += '/';
  }
  result.append(b.data(), b.size());
  return result;
}

std::string KVTx_CleanPath(string_view path) {
  // Written in place: the output never runs ahead of the input.
  std::string out(path);
  const size_t size = out.size();
  size_t src = 0;
  size_t dst = 0;
  const bool absolute = size > 0 && out[0] == '/';
  if (absolute) {
    out[dst++] = '/';
    while (src < size && out[src] == '/') ++src;
  }
  // ".." never removes what lies before this point: the root, or ".." kept earlier.
  size_t floor = dst;
  // Reads past the end give NUL, which matches neither '.' nor '/', so looking ahead needs no
  // separate bounds test.
  auto at = [&](size_t i) { return i < size ? out[i] : '\0'; };
  auto ends_component = [&](size_t i) { return i >= size || out[i] == '/'; };
  while (src < size) {
    if (at(src) == '.' && ends_component(src + 1)) {
      src += 1;  // "."
    } else if (at(src) == '.' && at(src + 1) == '.' && ends_component(src + 2)) {
      // For "a/./b/../c/" the output grows to "a/b/", drops back to "a/", becomes "a/c/" and loses
      // its last slash at the end. At the root of an absolute path ".." is skipped.
      if (dst != floor) {
        // Back over the last component written, to just after the '/' before it.
        --dst;
        while (dst != floor && out[dst - 1] != '/') --dst;
      } else if (!absolute) {
        // A leading ".." has nothing to cancel and is kept. The floor then moves past it, so in
        // "../a/.." the second ".." removes "a/" and not the first "..".
        out[dst++] = '.';
        out[dst++] = '.';
        if (src + 2 < size) out[dst++] = '/';
        floor = dst;
      }
      src += 2;
    } else {
      while (src < size && out[src] != '/') out[dst++] = out[src++];
      // Copies one slash as the separator; the loop below skips the rest of the run.
      if (src < size) out[dst++] = out[src++];
    }
    while (src < size && out[src] == '/') ++src;
  }
  out.resize(dst);
  if (out.empty()) return ".";
  // The length test keeps the root "/" whole.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string CollapseSlashes(string_view path) {
  std::string result;
  result.reserve(path.size());
  for (const char c : path) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  return result;
}

}  // namespace file
