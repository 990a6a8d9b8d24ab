// A host program in C that holds two libraries, each with the kit inside (map_plugin.h): it loads
// both before either draws, into the process's global scope (as a program linked against both
// has them) or each into a scope of its own, has each draw a map of the place into a PNG of its
// own, unloads both with dlclose and returns from main. Each library holds its own copy of the
// kit, with its own threads, caches and main run loop, and binds to nothing of the other's.
//
//   kvt_two_plugins_host <global|local> <plugin> <plugin> <service URL> <latitude> <longitude>
//                        <zoom> <picture.png> <picture.png>
//
// Exit status: 0 with both pictures written; otherwise the first plugin's failing status (see
// main.c); 1 when a plugin cannot be loaded or unloaded; 2 on bad arguments.

#include "map_plugin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 10 || (strcmp(argv[1], "global") != 0 && strcmp(argv[1], "local") != 0)) {
    fprintf(stderr,
            "usage: %s <global|local> <plugin> <plugin> <service URL> <latitude> <longitude> "
            "<zoom> <picture.png> <picture.png>\n",
            argv[0]);
    return 2;
  }
  const int scope = strcmp(argv[1], "global") == 0 ? RTLD_GLOBAL : RTLD_LOCAL;
  void* plugins[2];
  kvt_map_plugin_draw_function draws[2];
  for (int i = 0; i < 2; ++i) {
    plugins[i] = dlopen(argv[2 + i], RTLD_NOW | scope);
    if (plugins[i] == NULL) {
      fprintf(stderr, "host: cannot load the plugin: %s\n", dlerror());
      return 1;
    }
    // Looked up in the plugin's own scope: each finds its own, though both have the name.
    draws[i] = (kvt_map_plugin_draw_function)dlsym(plugins[i], "kvt_map_plugin_draw");
    if (draws[i] == NULL) {
      fprintf(stderr, "host: the plugin has no kvt_map_plugin_draw: %s\n", dlerror());
      return 1;
    }
  }
  int status = 0;
  for (int i = 0; i < 2; ++i) {
    const int drawn =
        draws[i](argv[4], atof(argv[5]), atof(argv[6]), (float)atof(argv[7]), argv[8 + i]);
    if (drawn == 0) printf("host: %s\n", argv[8 + i]);
    if (status == 0) status = drawn;
  }
  for (int i = 0; i < 2; ++i) {
    if (dlclose(plugins[i]) != 0) {
      fprintf(stderr, "host: cannot unload the plugin: %s\n", dlerror());
      return 1;
    }
  }
  return status;
}
