#include "platform/gles/jit_frame_registration.h"

#include <dlfcn.h>

namespace {

using Registration = void (*)(const void*);

// The GNU unwinder's registration function `name`, or null without that unwinder. Its library
// stays loaded for the life of the process.
Registration GnuRegistration(const char* name) {
  void* library = dlopen("libgcc_s.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Registration>(dlsym(library, name));
}

}  // namespace

extern "C" void __register_frame(const void* section) {
  static const Registration registration = GnuRegistration("__register_frame");
  if (registration != nullptr) registration(section);
}

extern "C" void __deregister_frame(const void* section) {
  static const Registration deregistration = GnuRegistration("__deregister_frame");
  if (deregistration != nullptr) deregistration(section);
}
