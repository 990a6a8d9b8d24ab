// A host program in C that knows nothing of C++ or of the kit: it loads the map plugin
// (map_plugin.h) with dlopen, has it draw a map of a place into a PNG, unloads it with dlclose
// and returns from main, while the kit's threads may still be at work.
//
//   kvt_plugin_host <plugin> <service URL> <latitude> <longitude> <zoom> <picture.png>
//
// Exit status: the plugin's (0 with the picture written, 1 when the kit cannot start or the
// picture cannot be written, 3 when the map is not ready in time); 1 when the plugin cannot be
// loaded or unloaded; 2 on bad arguments.

#include "map_plugin.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr,
            "usage: %s <plugin> <service URL> <latitude> <longitude> <zoom> <picture.png>\n",
            argv[0]);
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "host: cannot load the plugin: %s\n", dlerror());
    return 1;
  }
  kvt_map_plugin_draw_function draw =
      (kvt_map_plugin_draw_function)dlsym(plugin, "kvt_map_plugin_draw");
  if (draw == NULL) {
    fprintf(stderr, "host: the plugin has no kvt_map_plugin_draw: %s\n", dlerror());
    return 1;
  }
  const int status = draw(argv[2], atof(argv[3]), atof(argv[4]), (float)atof(argv[5]), argv[6]);
  if (dlclose(plugin) != 0) {
    fprintf(stderr, "host: cannot unload the plugin: %s\n", dlerror());
    return 1;
  }
  if (status == 0) printf("host: %s\n", argv[6]);
  return status;
}
