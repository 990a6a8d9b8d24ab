#pragma once

// fontconfig state of the exit host's own (exit_host.cc, exit_host_loader.c), held as a host that
// draws text of its own holds it: the library started, a pattern its current configuration
// matched, and a configuration the host loaded itself with a match of its own. An exit handler,
// registered before the kit starts, lets them go and ends fontconfig, which fails its own check
// and aborts the process unless nothing else holds a part of it by then.

#ifdef __cplusplus
extern "C" {
#endif

// Takes the state and registers the handler; once, before the kit's first call.
void kvt_exit_host_hold_fonts(void);

#ifdef __cplusplus
}
#endif
