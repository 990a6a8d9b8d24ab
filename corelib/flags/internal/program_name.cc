/*
 * Keeps one process-wide name string behind a mutex. The setter replaces its text, and both
 * getters return copies made under the lock, so no caller ever holds a reference into the shared
 * string. Until the first set the pointer is null, which the getters report as "UNKNOWN".
 */
#include "corelib/flags/internal/program_name.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

namespace KVTx_corex {
namespace flags_internal {
namespace {

// Constant-initialised, so the mutex is ready even when another file's static constructor sets or
// reads the name.
constinit Mutex program_name_mu;

Mutex* ProgramNameMutex() LOCK_RETURNED(program_name_mu) {
  return &program_name_mu;
}

// Created on first use and never freed.
std::string* program_name GUARDED_BY(program_name_mu) = nullptr;

}  // namespace

std::string ProgramInvocationName() {
  MutexLock lock(ProgramNameMutex());
  return program_name != nullptr ? *program_name : "UNKNOWN";
}

std::string ShortProgramInvocationName() {
  MutexLock lock(ProgramNameMutex());
  if (program_name == nullptr) return "UNKNOWN";
  // For "/usr/bin/tool" the last slash is at 8, giving "tool"; a name that ends in a slash gives
  // an empty string.
  const size_t slash = program_name->find_last_of("/\\");
  return slash == std::string::npos ? *program_name : program_name->substr(slash + 1);
}

void SetProgramInvocationName(string_view name) {
  MutexLock lock(ProgramNameMutex());
  if (program_name == nullptr) {
    program_name = new std::string(name);
  } else {
    program_name->assign(name.data(), name.size());
  }
}

}  // namespace flags_internal
}  // namespace KVTx_corex
