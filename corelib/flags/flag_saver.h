#pragma once

// FlagSaver: snapshots every registered flag when made and puts back, when destroyed, each
// flag that changed meanwhile (its value, whether it was modified and whether it came from the
// command line; the flag's update callback runs for each restored flag). Tests and code that
// tries out settings use it to leave the flags as they found them.
//
// Only registered flags are saved: in the kit, where no flag registers itself, a saver saves
// and restores nothing. A saver holds no lock of its own; use one from one thread at a time.

namespace KVTx_corex {

namespace flags_internal {
class FlagSaverImpl;
}

class FlagSaver {
 public:
  FlagSaver();
  FlagSaver(const FlagSaver&) = delete;
  FlagSaver& operator=(const FlagSaver&) = delete;
  ~FlagSaver();

  // Keeps the flags as they are now: the saved states are dropped and nothing is restored.
  void Ignore();

 private:
  flags_internal::FlagSaverImpl* impl_;
};

}  // namespace KVTx_corex
