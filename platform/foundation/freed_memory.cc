#include "platform/foundation/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::foundation {

void ReturnFreedMemoryToSystem() {
#if defined(__GLIBC__)
  // Every arena, down to no slack at the top of each.
  malloc_trim(0);
#endif
}

}  // namespace platform::foundation
