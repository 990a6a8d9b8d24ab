#pragma once

// The bridge between compiled full classes and the generated descriptor pool. Each compiled
// schema file owns one DescriptorTable. Three steps run per file, each at most once:
//   1. AddDescriptors: the file's serialised record goes into the generated pool's database
//      (dependencies first) and the table into the generated factory's file set;
//   2. AssignDescriptors: the pool builds the file; every class of it gets its descriptor and a
//      Reflection in its class data; the file's enum and service slots are filled;
//   3. RegisterFileLevelMetadata: every class of the file enters the factory's type map.
// Step 2 runs on the first metadata lookup of any class of the file, under the table's
// once-flag, whichever thread gets there first. Step 1 is not thread-safe by itself: on that path
// it runs under the process-wide registration mutex; elsewhere before other threads start.

#include "corelib/base/call_once.h"
#include "messages/full/message.h"

#include <cstdint>

namespace KVTx_proto2 {

class EnumDescriptor;
class ServiceDescriptor;

namespace internal {

// One entry per class of a file: where its record starts in the offsets array and the size of
// its objects.
struct MigrationSchema {
  int32_t offsets_index;
  int32_t object_size;
};

// The static record of one compiled schema file. Classes are listed nested-first: for each
// top-level message in declaration order, its nested messages (recursively), then itself.
struct DescriptorTable {
  mutable bool is_initialized;
  bool is_eager;
  int32_t size;
  const char* descriptor;
  const char* filename;
  KVTx_corex::once_flag* once;
  const DescriptorTable* const* deps;
  int32_t num_deps;
  int32_t num_messages;
  const MigrationSchema* schemas;
  const Message* const* default_instances;
  const uint32_t* offsets;
  // Filled by assignment: the enums in class order (each class's own after its nested
  // classes'), then the file's top-level enums; the services when the file asks for generic
  // services.
  const EnumDescriptor** file_level_enum_descriptors;
  const ServiceDescriptor** file_level_service_descriptors;
};

// Decodes the record of one class in a file's offsets array. The record is a presence word and
// then, for each of its bits 0-8 that is set, one word: has-bits, extensions, oneof-case,
// weak-field-map and inlined-donated offsets, split offset and size, and the distances in words
// from the presence word to the has-bit and inlined-string index lists (all ones: no list).
// The field offset words follow the last word present.
ReflectionSchema DecodeReflectionSchema(const uint32_t* offsets, const MigrationSchema& entry,
                                        const Message* default_instance);

void AddDescriptors(const DescriptorTable* table);
void AssignDescriptors(const DescriptorTable* table);
// The body of the once-only assignment; callers hold the table's once-flag.
void AssignDescriptorsOnceInnerCall(const DescriptorTable* table);
// The caller holds the generated factory's registry lock.
void RegisterFileLevelMetadata(const DescriptorTable* table);

// Registers a file at start-up when held as a static object.
struct AddDescriptorsRunner {
  explicit AddDescriptorsRunner(const DescriptorTable* table) { AddDescriptors(table); }
};

}  // namespace internal
}  // namespace KVTx_proto2
