#pragma once

// The system's fonts as fontconfig finds them, in a configuration of the kit's own.
//
// fontconfig's process state (its current configuration, its caches of the font directories)
// belongs to the process: a host may hold patterns and configurations of its own, change the
// current configuration or end the library itself. The kit never uses the current configuration
// and never ends the library; it reads a configuration of its own on first use and releases it
// once its threads are at rest as the process ends (platform/foundation/process_exit.h), so that
// a host that ends fontconfig from an exit handler of its own finds nothing of the kit's held.
//
// Thread safety: may be called from any thread, at any moment of the process's life.

#include <fontconfig/fontconfig.h>

namespace platform::coretext {

// fontconfig's best match among the system's fonts for `pattern`, which is substituted first by
// the configuration's rules and fontconfig's defaults; the caller destroys both patterns. Null
// when nothing matches, when fontconfig cannot read the system's configuration, and once the
// process is ending.
FcPattern* MatchSystemFont(FcPattern* pattern);

}  // namespace platform::coretext
