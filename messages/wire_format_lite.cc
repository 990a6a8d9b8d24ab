#include "messages/wire_format_lite.h"

namespace KVTx_proto2 {
namespace internal {

void PrintUTF8ErrorLog(KVTx_corex::string_view, KVTx_corex::string_view, const char*, bool) {}

}  // namespace internal
}  // namespace KVTx_proto2
