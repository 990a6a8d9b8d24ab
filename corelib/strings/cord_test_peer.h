#pragma once

// Test access to a cord's representation, shared by the cord tests.

#include "corelib/strings/cord.h"

namespace KVTx_corex {

class CordTestPeer {
 public:
  static const cord_internal::InlineData& Data(const Cord& c) { return c.contents_.data_; }
  static cord_internal::InlineData& MutableData(Cord& c) { return c.contents_.data_; }
  static cord_internal::CordRep* Tree(const Cord& c) { return c.contents_.tree(); }
  static cord_internal::CordzInfo* Info(const Cord& c) { return c.contents_.cordz_info(); }

  // A cord over `rep`, taking its reference.
  static Cord FromTree(cord_internal::CordRep* rep) {
    Cord c;
    c.contents_.EmplaceTree(rep, cord_internal::CordzUpdateTracker::kUnknown);
    return c;
  }
};

}  // namespace KVTx_corex
