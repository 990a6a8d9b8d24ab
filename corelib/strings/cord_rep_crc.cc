/*
 * Builds and frees checksum nodes; New takes over the caller's reference to child and swaps it for
 * one on the data below a shared checksum node.
 */
#include "corelib/strings/cord_rep_crc.h"

#include <utility>

namespace KVTx_corex {
namespace cord_internal {

CordRepCrc* CordRepCrc::New(CordRep* child, crc_internal::CrcCordState state) {
  if (child != nullptr && child->IsCrc()) {
    if (child->refcount.IsOne()) {
      child->crc()->crc_cord_state = std::move(state);
      return child->crc();
    }
    CordRep* old = child;
    child = old->crc()->child;
    // Ref comes first: if the other holders have let go meanwhile, Unref destroys old and releases
    // this child.
    if (child != nullptr) CordRep::Ref(child);
    CordRep::Unref(old);
  }
  CordRepCrc* node = new CordRepCrc;
  node->length = child == nullptr ? 0 : child->length;
  node->tag = CRC;
  node->child = child;
  node->crc_cord_state = std::move(state);
  return node;
}

void CordRepCrc::Destroy(CordRepCrc* node) {
  if (node->child != nullptr) CordRep::Unref(node->child);
  delete node;
}

}  // namespace cord_internal
}  // namespace KVTx_corex
