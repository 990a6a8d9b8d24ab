#pragma once

// A checksum node: the root of a cord's tree that carries the CRC-32C the cord's contents are
// expected to have. Checksum nodes never nest.

#include "corelib/crc/crc_cord_state.h"
#include "corelib/strings/cord_internal.h"

#include <cassert>

namespace KVTx_corex {
namespace cord_internal {

struct CordRepCrc : public CordRep {
  // The node holding the data; null for an empty cord with a checksum.
  CordRep* child;
  crc_internal::CrcCordState crc_cord_state;

  // A checksum node over child (taking its reference) with `state`. An unshared checksum
  // child is reused; a shared one is looked through, so checksum nodes never nest.
  static CordRepCrc* New(CordRep* child, crc_internal::CrcCordState state);

  // Releases the child and the state and frees the node.
  static void Destroy(CordRepCrc* node);
};

inline CordRepCrc* CordRep::crc() {
  assert(IsCrc());
  return static_cast<CordRepCrc*>(this);
}
inline const CordRepCrc* CordRep::crc() const {
  assert(IsCrc());
  return static_cast<const CordRepCrc*>(this);
}

// The data node under a checksum root, or the node itself.
inline CordRep* SkipCrcNode(CordRep* rep) {
  assert(rep != nullptr);
  return rep->IsCrc() ? rep->crc()->child : rep;
}
inline const CordRep* SkipCrcNode(const CordRep* rep) {
  assert(rep != nullptr);
  return rep->IsCrc() ? rep->crc()->child : rep;
}

}  // namespace cord_internal
}  // namespace KVTx_corex
