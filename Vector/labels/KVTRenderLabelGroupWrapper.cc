/*
 * Carries work for a render label group over to the group's thread and lets other threads read its
 * text elements. Each posted block keeps the wrapper alive, then checks under the mutex whether
 * the group is still there. Resetting the pointer thus turns blocks still waiting into no-ops.
 */
#include "Vector/labels/KVTRenderLabelGroupWrapper.h"

#include "Vector/label_elements/render_label_element.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/render_label_group.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/thread.h"
#include "tiles/KVTServerResource.h"

#include <utility>

std::shared_ptr<KVTRenderLabelGroupWrapper> KVTRenderLabelGroupWrapper::initWithLabelGroup(
    kvtcore::vector::RenderLabelGroup* group,
    std::shared_ptr<platform::foundation::Thread> thread) {
  // Without a thread given, the creating thread becomes the owning one.
  if (thread == nullptr) thread = platform::foundation::Thread::current();
  return std::shared_ptr<KVTRenderLabelGroupWrapper>(
      new KVTRenderLabelGroupWrapper(group, std::move(thread)));
}

// Waits for group work that holds the mutex, so once this returns the group can be destroyed.
void KVTRenderLabelGroupWrapper::resetLabelGroup() {
  KVTx_corex::MutexLock lock(&mutex_);
  group_ = nullptr;
}

void KVTRenderLabelGroupWrapper::handleResource(
    const std::shared_ptr<KVTServerResource>& resource) {
  if (resource == nullptr || thread_ == nullptr) return;
  // The URL is copied out now, so the block does not need the resource later.
  KVTx_hbx_performBlock(*thread_, [self = shared_from_this(), url = resource->URLString()] {
    KVTx_corex::MutexLock lock(&self->mutex_);
    // Checked inside the block because the group may go between posting and running.
    if (self->group_ != nullptr) self->group_->HandleResource(url);
  });
}

void KVTRenderLabelGroupWrapper::initOnOwningThread() {
  if (thread_ == nullptr) return;
  KVTx_hbx_performBlock(*thread_, [self = shared_from_this()] {
    KVTx_corex::MutexLock lock(&self->mutex_);
    if (self->group_ != nullptr) self->group_->Init();
  });
}

std::vector<std::shared_ptr<kvtcore::vector::RenderLabelElement>>
KVTRenderLabelGroupWrapper::textElements() const {
  using kvtcore::vector::RenderLabelElement;
  KVTx_corex::MutexLock lock(&mutex_);
  std::vector<std::shared_ptr<RenderLabelElement>> texts;
  if (group_ == nullptr) return texts;
  for (const auto& row : group_->rows()) {
    for (const auto& element : row) {
      if (element == nullptr) continue;
      if (element->type() == RenderLabelElement::kText) {
        texts.push_back(element);
      } else if (const auto* box =
                     dynamic_cast<const kvtcore::vector::RenderLabelElementTextBox*>(element.get());
                 box != nullptr && box->text() != nullptr) {
        texts.push_back(box->text());
      }
    }
  }
  return texts;
}
