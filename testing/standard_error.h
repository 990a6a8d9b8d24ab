#pragma once

// What a piece of work writes to standard error, taken from the process's descriptor 2 while it
// runs, for tests of code whose documented output goes there. Not for concurrent use: every
// thread's writes land in the capture while it lasts.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kvt_testing {

// Standard error written while `run` runs; empty when no temporary file could be made (and
// then `run` is not run).
template <typename Run>
std::string StandardErrorOf(Run run) {
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  if (file == nullptr) return {};
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

}  // namespace kvt_testing
