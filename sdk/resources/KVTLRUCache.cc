/*
 * Emits the cache's code once for the two extern template declarations in its header.
 */
#include "sdk/resources/KVTLRUCache_impl.h"

#include "platform/foundation/object.h"
#include "platform/uikit/image.h"

template class KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>;
template class KVTLRUCache<std::string, std::shared_ptr<platform::uikit::Image>>;
