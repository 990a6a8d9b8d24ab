// Fast-path field handlers. Until each kind has its own reader, a fast entry hands its field
// to the slow path, which reads it by the field entry.

#include "messages/generated_message_tctable_lite.h"

namespace KVTx_proto2 {
namespace internal {

#define KVTX_TC_FAST_TO_MINIPARSE(name)                                                            \
  const char* TcParser::name(KVTX_TC_PARAM_DECL) {                                                 \
    KVTX_MUSTTAIL return MiniParse(KVTX_TC_PARAM_PASS);                                            \
  }
#define KVTX_TC_SRP(kind)                                                                          \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##S1)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##S2)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##R1)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##R2)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##P1)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##P2)
#define KVTX_TC_SR(kind)                                                                           \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##S1)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##S2)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##R1)                                                        \
  KVTX_TC_FAST_TO_MINIPARSE(Fast##kind##R2)
KVTX_TC_SRP(V8)
KVTX_TC_SRP(V32)
KVTX_TC_SRP(V64)
KVTX_TC_SRP(Z32)
KVTX_TC_SRP(Z64)
KVTX_TC_SRP(F32)
KVTX_TC_SRP(F64)
KVTX_TC_SRP(Ev)
KVTX_TC_SRP(Er)
KVTX_TC_SRP(Er0)
KVTX_TC_SRP(Er1)
KVTX_TC_SR(B)
KVTX_TC_SR(U)
KVTX_TC_SR(Md)
KVTX_TC_SR(Mt)
KVTX_TC_SR(Gd)
KVTX_TC_SR(Gt)
KVTX_TC_FAST_TO_MINIPARSE(FastEndG1)
KVTX_TC_FAST_TO_MINIPARSE(FastEndG2)

}  // namespace internal
}  // namespace KVTx_proto2
