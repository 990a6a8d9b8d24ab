#include "corelib/time/local_zone_lock.h"

#include <pthread.h>

namespace KVTx_corex {
namespace {

// A platform mutex, constant-initialised and never destroyed: usable before main and while the
// process exits.
pthread_mutex_t local_zone_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

LocalZoneLock::LocalZoneLock() {
  pthread_mutex_lock(&local_zone_mutex);
}

LocalZoneLock::~LocalZoneLock() {
  pthread_mutex_unlock(&local_zone_mutex);
}

}  // namespace KVTx_corex
