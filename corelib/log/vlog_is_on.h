#pragma once

// VLOG_IS_ON(level): whether verbose logging at `level` is on for the calling source file.
// Each use site keeps its file's level cached; after the first evaluation a disabled site
// costs one load and a compare. The levels come from the per-module list and the global
// level (corelib/log/internal/vlog_config.h).

#include "corelib/log/internal/vlog_config.h"

#define VLOG_IS_ON(verbose_level) (KVTX_LOG_INTERNAL_VLOG_SITE()->IsEnabled(verbose_level))

#define KVTX_LOG_INTERNAL_VLOG_SITE()                                                              \
  ([]() -> ::KVTx_corex::log_internal::VLogSite* {                                                 \
    static constinit ::KVTx_corex::log_internal::VLogSite site(__FILE__);                          \
    return &site;                                                                                  \
  }())
