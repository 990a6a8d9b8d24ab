#pragma once

// What the server steers the kit with: parameter groups, each a typed member of a
// `KVTx_RNVParameterGroupProto` (its `type` field names the group). A group source keeps the
// current message of one group type; the client parameters hand every group they accept to the
// updater, which finds the source registered for the group's type.
//
// - `KVTParameterGroupSource`: one group type and its update. Every group source of the kit is
//   bound to this multi-bound interface, and to an interface of its own that readers inject.
// - `KVTRelatedParameterGroupSource`: told, after a batch of updates, that one of the group
//   types it depends on changed. The kit itself binds none.
//
// Threads: sources are updated on the thread that handles client-parameter replies (the main
// thread) and read from any thread; each guards its message with its own lock.

#include <cstdint>
#include <vector>

class KVTx_RNVParameterGroupProto;

class KVTParameterGroupSource {
 public:
  virtual ~KVTParameterGroupSource() = default;

  // The value of `RNVParameterGroupProto_Type` this source keeps; constant.
  virtual int32_t groupType() const = 0;
  // Takes the group's message; the answer says whether the group was accepted (the kit's own
  // sources accept every group). `proto` is never null and is not changed.
  virtual bool updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) = 0;
};

class KVTRelatedParameterGroupSource {
 public:
  virtual ~KVTRelatedParameterGroupSource() = default;

  // The group types this source depends on; an empty list registers nothing.
  virtual std::vector<int32_t> groupTypes() const = 0;
  // `groupTypes` lists every type of the batch that was updated, not only this source's.
  virtual void didUpdateParameterGroupDataForGroupTypes(const std::vector<int32_t>& groupTypes) = 0;
};
