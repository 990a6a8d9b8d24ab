// Source locations of descriptors: each element's path of field numbers and indexes through its
// file's records, and the span and comments the file's source information keeps for a path.

#include "messages/full/descriptor.h"

#include "messages/check_failure.h"
#include "messages/full/descriptor_internal.h"

#include <vector>

namespace KVTx_proto2 {

namespace {
// Field numbers of the lists in the file, message, enum and service records.
enum : int {
  kFileMessageType = 4,
  kFileEnumType = 5,
  kFileService = 6,
  kFileExtension = 7,
  kMessageField = 2,
  kMessageNestedType = 3,
  kMessageEnumType = 4,
  kMessageExtensionRange = 5,
  kMessageExtension = 6,
  kMessageOneof = 8,
  kEnumValue = 2,
  kServiceMethod = 2,
};

template <typename T>
bool SourceLocationOf(const T* element, const FileDescriptor* file, SourceLocation* out) {
  std::vector<int> path;
  element->GetLocationPath(&path);
  return file->GetSourceLocation(path, out);
}
}  // namespace

void Descriptor::GetLocationPath(std::vector<int>* output) const {
  if (containing_type_ != nullptr) {
    containing_type_->GetLocationPath(output);
    output->push_back(kMessageNestedType);
  } else {
    output->push_back(kFileMessageType);
  }
  output->push_back(index());
}

void FieldDescriptor::GetLocationPath(std::vector<int>* output) const {
  if (!is_extension_) {
    containing_type_->GetLocationPath(output);
    output->push_back(kMessageField);
  } else if (scope_.extension_scope != nullptr) {
    scope_.extension_scope->GetLocationPath(output);
    output->push_back(kMessageExtension);
  } else {
    output->push_back(kFileExtension);
  }
  output->push_back(index());
}

void OneofDescriptor::GetLocationPath(std::vector<int>* output) const {
  containing_type_->GetLocationPath(output);
  output->push_back(kMessageOneof);
  output->push_back(index());
}

void EnumDescriptor::GetLocationPath(std::vector<int>* output) const {
  if (containing_type_ != nullptr) {
    containing_type_->GetLocationPath(output);
    output->push_back(kMessageEnumType);
  } else {
    output->push_back(kFileEnumType);
  }
  output->push_back(index());
}

void EnumValueDescriptor::GetLocationPath(std::vector<int>* output) const {
  type_->GetLocationPath(output);
  output->push_back(kEnumValue);
  output->push_back(index());
}

void ServiceDescriptor::GetLocationPath(std::vector<int>* output) const {
  output->push_back(kFileService);
  output->push_back(index());
}

void MethodDescriptor::GetLocationPath(std::vector<int>* output) const {
  service_->GetLocationPath(output);
  output->push_back(kServiceMethod);
  output->push_back(index());
}

void Descriptor::ExtensionRange::GetLocationPath(std::vector<int>* output) const {
  containing_type_->GetLocationPath(output);
  output->push_back(kMessageExtensionRange);
  output->push_back(index());
}

bool FileDescriptor::GetSourceLocation(const std::vector<int>& path,
                                       SourceLocation* out_location) const {
  KVTX_PROTO_CHECK(out_location != nullptr, "");
  if (source_code_info_ == nullptr) return false;
  const SourceCodeInfo_Location* location = tables_->GetSourceLocation(path, source_code_info_);
  if (location == nullptr) return false;
  const int span = location->span_size();
  if (span != 3 && span != 4) return false;
  out_location->start_line = location->span(0);
  out_location->start_column = location->span(1);
  out_location->end_line = span == 3 ? location->span(0) : location->span(2);
  out_location->end_column = location->span(span - 1);
  out_location->leading_comments = location->leading_comments();
  out_location->trailing_comments = location->trailing_comments();
  out_location->leading_detached_comments.assign(location->leading_detached_comments().begin(),
                                                 location->leading_detached_comments().end());
  return true;
}

bool FileDescriptor::GetSourceLocation(SourceLocation* out_location) const {
  return GetSourceLocation(std::vector<int>(), out_location);
}
bool Descriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, file_, out);
}
bool FieldDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, file_, out);
}
bool OneofDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, containing_type_->file(), out);
}
bool EnumDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, file_, out);
}
bool EnumValueDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, type_->file(), out);
}
bool ServiceDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, file_, out);
}
bool MethodDescriptor::GetSourceLocation(SourceLocation* out) const {
  return SourceLocationOf(this, service_->file(), out);
}

}  // namespace KVTx_proto2
