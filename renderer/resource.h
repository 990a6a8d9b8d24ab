#pragma once

// The base of every renderer object that may own GPU objects (entities, entity states, vertex
// data, shader programs, render targets, cameras). Beside its reference count, a resource
// counts its users: the first UsingRef creates the GPU objects (WillStartUsingResource), the
// last UsingUnref releases them (DidStopUsingResource). A resource that refuses to start is
// left unused, so that a later UsingRef tries again. The count never goes below zero: a
// release without a use is reported and ignored.
//
// Names: resources of one name share one copy of it (a map holds a hundred thousand sprites,
// all named alike); a name lives while a resource has it.
//
// Thread safety: use counting happens on the rendering thread only; naming on any thread.

#include "renderer/reference_counted.h"

#include <cstdint>
#include <string>

namespace kvtcore {
namespace renderer {

class Resource : public KVTx_base::ReferenceCounted {
 public:
  Resource() = default;

  // Adds a user; false (and still unused) when the resource refused to start.
  virtual bool UsingRef();
  // Drops a user; callers balance their successful UsingRef calls.
  virtual void UsingUnref();
  virtual void set_name(const std::string& name);
  // Called by the first UsingRef; false refuses.
  virtual bool WillStartUsingResource() { return true; }
  // Called by the UsingUnref that drops the last user.
  virtual void DidStopUsingResource() {}

  const std::string& name() const;
  int32_t use_count() const { return use_count_; }
  // A mark for resources shared beyond one map view (texture atlases set it on their texture
  // states); nothing in the renderer reads it.
  bool is_shared() const { return shared_; }
  void set_shared(bool shared) { shared_ = shared; }
  // A second mark, for resources owned process-wide (the vector map's shared states carry it
  // while those resources hold them); nothing in the renderer reads it either.
  bool is_process_shared() const { return process_shared_; }
  void set_process_shared(bool shared) { process_shared_ = shared; }

 protected:
  ~Resource() override;

 protected:
  // Whether an entity is asked its run key (BaseEntity::draws_in_runs). Kept here, first after
  // the reference count, so that it shares the cache line of the virtual table pointer: a bin
  // reads it for every entity of every frame, beside the entity's virtual calls.
  bool draws_in_runs_ = false;

 private:
  // One name and the resources that have it, in the process's table of names.
  struct SharedName;
  // Drops this resource's hold of `name`; the last holder removes it from the table.
  static void Release(SharedName* name);

  bool shared_ = false;
  bool process_shared_ = false;
  int32_t use_count_ = 0;
  // Null for no name.
  SharedName* name_ = nullptr;
};

}  // namespace renderer
}  // namespace kvtcore
