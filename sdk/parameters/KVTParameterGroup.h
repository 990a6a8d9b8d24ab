#pragma once

// The common part of a group source: the group's current message behind the object's own lock.
// Before the first update there is no message (readers then see zero values, not the message's
// declared defaults); each update replaces it as a whole. A reader gets a counted reference and
// reads the message without the lock: a stored message is never changed afterwards, so a reader
// sees one whole message.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/parameters/KVTParameterGroupSource.h"

template <typename Message>
class KVTParameterGroup : public platform::foundation::Object, public KVTParameterGroupSource {
 public:
  ~KVTParameterGroup() override;

 protected:
  KVTParameterGroup();
  // The current message, null before the first update.
  ZRCRef<Message> currentMessage() const;
  void replaceMessage(ZRCRef<Message> message);

 private:
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<Message> message_ GUARDED_BY(mutex_);
};
