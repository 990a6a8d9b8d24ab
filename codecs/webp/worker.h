#pragma once

// A worker thread that runs one job at a time beside its owner (the lossy decoder's threaded
// row pipeline), behind a replaceable table of operations.
//
// Hand-over: the owner calls Sync before touching anything the job uses, then Launch. A job
// that returns 0 marks the worker failed until the next Reset; every Sync in between returns 0.

#include <cstdint>

namespace kvt_webp {

enum WorkerState : int32_t {
  kUnusable = 0,  // no thread: never started, failed to start, or ended
  kIdle = 1,      // the thread waits for work
  kBusy = 2,      // the thread runs the job
};

using WorkerHook = int (*)(void* arg1, void* arg2);

struct ThreadWorkerImpl;  // mutex, condition variable and thread; see worker.cc

struct ThreadWorker {
  ThreadWorkerImpl* impl;  // null when no thread exists
  WorkerState state;       // read and written with impl's mutex held once a thread exists
  WorkerHook job;
  void* job_arg1;
  void* job_arg2;
  int32_t failed;  // a run of the job returned 0 since the last Reset
};

struct WorkerOps {
  void (*Init)(ThreadWorker* worker);
  int (*Reset)(ThreadWorker* worker);
  int (*Sync)(ThreadWorker* worker);
  void (*Launch)(ThreadWorker* worker);
  void (*Execute)(ThreadWorker* worker);
  void (*End)(ThreadWorker* worker);
};

// The process-wide table; initially the thread-based operations of worker.cc.
const WorkerOps* WebPGetWorkerInterface();
// Copies `ops` into the process-wide table and returns 1 when it and all six operations are
// non-null; otherwise changes nothing and returns 0. Replace it before any decoding starts.
int WebPSetWorkerInterface(const WorkerOps* ops);

}  // namespace kvt_webp
