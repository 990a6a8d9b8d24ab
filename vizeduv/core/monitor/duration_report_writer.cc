#include "vizeduv/core/monitor/duration_report_writer.h"

namespace KVTx_imp {
namespace duration_report_internal {

void SplitDuration(KVTx_corex::Duration d, int64_t* seconds, int64_t* nanos) {
  KVTx_corex::Duration rest;
  *seconds = KVTx_corex::IDivDuration(d, KVTx_corex::Seconds(1), &rest);
  *nanos = KVTx_corex::IDivDuration(rest, KVTx_corex::Nanoseconds(1), &rest);
}

}  // namespace duration_report_internal
}  // namespace KVTx_imp
