/*
 * Rejects a replacement ordering, leaving the argument unread, and describes the entity by its own
 * `ordering` member.
 */
#include "Vector/text_entities/gl_vector_map_entity.h"

#include "base/class_name.h"
#include "platform/foundation/string_format.h"
#include "sdk/errors/error_reporting.h"

namespace kvtcore::vector {

void GLVectorMapEntity::SetOrdering(std::unique_ptr<renderer::EntityOrdering> /*replacement*/) {
  KVTCCrashAndRecordInternal(__func__, __FILE__, __LINE__, "Forced crash");
}

std::string GLVectorMapEntity::StringValue() const {
  // The name comes from this function's signature, so an object of a derived class prints it too.
  return platform::foundation::StringWithFormat(
      "<%s: order=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__),
      ordering.StringValue());
}

}  // namespace kvtcore::vector
