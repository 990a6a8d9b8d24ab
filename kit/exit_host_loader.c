// The exit host's loader (exit_host.cc): a program in C that loads the host built as a library,
// runs it with its own arguments, unloads it with dlclose as soon as it returns, while the kit's
// threads are still at work, and returns from main with the host's status. With `fonts` last
// among the arguments, the program holds fontconfig state of its own (exit_host_fonts.h) before
// it loads the library. Status 4 when the library cannot be loaded or unloaded.

#include "kit/exit_host_fonts.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef int (*HostMain)(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[5], "fonts") == 0) kvt_exit_host_hold_fonts();
  void* library = dlopen(KVT_EXIT_HOST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s: cannot load the exit host: %s\n", argv[0], dlerror());
    return 4;
  }
  HostMain host_main = (HostMain)dlsym(library, "kvt_exit_host_main");
  if (host_main == NULL) {
    fprintf(stderr, "%s: the exit host has no kvt_exit_host_main: %s\n", argv[0], dlerror());
    return 4;
  }
  const int status = host_main(argc, argv);
  if (dlclose(library) != 0) {
    fprintf(stderr, "%s: cannot unload the exit host: %s\n", argv[0], dlerror());
    return 4;
  }
  return status;
}
