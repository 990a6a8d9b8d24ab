#include "corelib/flags/flag_saver.h"

#include "corelib/flags/commandlineflag.h"
#include "corelib/flags/flag_registry.h"

#include <memory>
#include <vector>

namespace KVTx_corex {
namespace flags_internal {

class FlagSaverImpl {
 public:
  // Retired flags have no state to save.
  void SaveFromRegistry() {
    ForEachFlag([this](CommandLineFlag& flag) {
      if (std::unique_ptr<FlagStateInterface> state = flag.SaveState()) {
        backup_registry_.push_back(std::move(state));
      }
    });
  }

  void RestoreToRegistry() {
    for (const auto& state : backup_registry_) state->Restore();
  }

 private:
  std::vector<std::unique_ptr<FlagStateInterface>> backup_registry_;
};

}  // namespace flags_internal

FlagSaver::FlagSaver() : impl_(new flags_internal::FlagSaverImpl) {
  impl_->SaveFromRegistry();
}

FlagSaver::~FlagSaver() {
  if (impl_ == nullptr) return;
  impl_->RestoreToRegistry();
  delete impl_;
}

void FlagSaver::Ignore() {
  delete impl_;
  impl_ = nullptr;
}

}  // namespace KVTx_corex
