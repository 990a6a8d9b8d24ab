#pragma once

// The map plugin's interface: plain C, so that a host in any language, on any standard library
// or on none, loads the plugin with dlopen and calls it. Nothing of C++ crosses it: the kit's
// exceptions stay inside the plugin, and the plugin exports nothing of the kit's but the GL
// driver's unwind registration. A host program that is itself on libc++ links the GNU
// unwinder's library first (-Wl,--push-state,--no-as-needed,-lgcc_s,--pop-state), or the GL
// driver's shader tables are refused with a line on standard error for each shader (README.md).

#ifdef __cplusplus
extern "C" {
#endif

// Points the kit at the map-data service `service_url`, shows a map view centred on `latitude`,
// `longitude` at `zoom`, and once the map is ready writes what the view shows as a PNG at
// `picture`. Call on the process's first thread, once per process: the kit starts once and its
// threads serve it until the process ends, unloaded or not. The kit trusts the system's
// certificates and the PEM file named by KVT_EXTRA_CA_FILE, and keeps its data and caches under
// $XDG_DATA_HOME/kvt. Returns 0 with the picture written, 1 when the kit cannot start or the
// picture cannot be written, 3 when the map is not ready within 60 seconds; every failure is
// said on standard error.
int kvt_map_plugin_draw(const char* service_url, double latitude, double longitude, float zoom,
                        const char* picture);

// The type of kvt_map_plugin_draw, for a host that finds it with dlsym.
typedef int (*kvt_map_plugin_draw_function)(const char* service_url, double latitude,
                                            double longitude, float zoom, const char* picture);

#ifdef __cplusplus
}
#endif
