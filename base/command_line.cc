#include "base/command_line.h"

namespace KVTx_base {

bool WasPresentOnCommandLine(KVTx_corex::string_view) {
  return false;
}

}  // namespace KVTx_base
