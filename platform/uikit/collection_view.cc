/*
 * Shows the elements a layout places within the bounds, taking cells and supplementary views from
 * the data source and decoration views from the layout. Each layout pass matches elements with the
 * views of the pass before, queues the unmatched views, fills the gaps from those queues or from
 * registered factories, and removes what is left over. Item counts are cached from the data
 * source; edits are collected in a pending list and checked against the source's new counts when
 * the outermost batch ends. If the two disagree, everything is reloaded. The layout, visible
 * views, counts and selection are shared state, so the data source must already hold the new data
 * when a batch closes.
 */
#include "platform/uikit/collection_view.h"

#include "platform/uikit/collection_view_layout.h"

#include <algorithm>
#include <string>

namespace platform::uikit {

// The zIndex is not applied here; layoutSubviews turns it into subview order.
void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
  setFrame(a.frame);
  setAlpha(a.alpha);
  setHidden(a.hidden);
}

CollectionViewCell::CollectionViewCell(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer)
    : CollectionReusableView(frame, std::move(layer)),
      content_view_(View::initWithFrame({{0, 0}, frame.size})) {
  // Dequeued cells are created with an empty frame and sized later by applyLayoutAttributes; the
  // flexible mask lets the content view follow that change.
  content_view_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // Added once the cell is owned by a shared_ptr: View::addSubview needs the superview's
  // weak_from_this, which is empty during construction.
}

// The old view leaves before the new one enters at index 0, behind the content. Passing the
// present view again returns early and null just removes it.
void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (view == background_view_) return;
  if (background_view_ != nullptr) background_view_->removeFromSuperview();
  background_view_ = std::move(view);
  if (background_view_ == nullptr) return;
  background_view_->setFrame(bounds());
  insertSubviewAtIndex(background_view_, 0);
}

void CollectionViewCell::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  // The background gets no autoresizing mask here, so its frame is set again at every layout pass.
  if (background_view_ != nullptr) background_view_->setFrame(bounds());
}

CollectionView::CollectionView(const Rect& frame) : ScrollView(frame) {}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  // The layout holds a plain back pointer, so the old layout is detached before the new one is
  // attached. This order also works when the same layout is set again: the pointer is cleared and
  // then restored.
  if (layout_ != nullptr) layout_->collection_view_ = nullptr;
  layout_ = std::move(layout);
  // Views built under the old layout are not carried over; the next pass asks the data source for
  // each cell and supplementary view again.
  ask_again_ = true;
  if (layout_ != nullptr) {
    layout_->collection_view_ = this;
    layout_->invalidateLayout();
  }
}

namespace {

// Decoration views are queued under this prefix and their kind.
constexpr char kDecorationKey[] = "decoration:";

// Declared early because layoutSubviews uses it before its definition further down.
std::shared_ptr<CollectionReusableView>
TakeQueued(std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>>& queues,
           const std::string& key);

}  // namespace

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // The lists of the last pass are moved out so that new ones can be built while the old are still
  // searched. The clear calls below put the moved-from vectors into a known empty state.
  const std::vector<std::shared_ptr<CollectionReusableView>> previous = std::move(visible_);
  const std::vector<Shown> previous_shown = std::move(shown_);
  const bool ask_again = ask_again_;
  // Cleared before the data source is called, so a reload requested during this pass is still
  // remembered for the next one.
  ask_again_ = false;
  visible_.clear();
  shown_.clear();
  auto source = dataSource();
  // Views no longer shown stay in place until the end: one shown again is not added anew
  // (adding a subview asks for another layout pass).
  auto remove_unused = [&] {
    // Compares views by identity: a view that was queued and then handed out again in this pass is
    // in visible_ and stays attached.
    for (const auto& view : previous) {
      if (std::find(visible_.begin(), visible_.end(), view) == visible_.end()) {
        view->removeFromSuperview();
      }
    }
  };
  if (layout_ == nullptr || source == nullptr) {
    // Without a layout or a source nothing can be shown, but the old views still go to the queues
    // for later use.
    for (const auto& view : previous) queueReusableView(view, false);
    return remove_unused();
  }
  // The layout is consulted only when the bounds differ from those of the last pass, whether moved
  // or resized, and it decides whether its attributes need computing anew.
  if (!(bounds().size == laid_out_bounds_.size) || bounds().origin.x != laid_out_bounds_.origin.x ||
      bounds().origin.y != laid_out_bounds_.origin.y) {
    if (layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
    laid_out_bounds_ = bounds();
  }
  auto attributes = layout_->layoutAttributesForElementsInRect(bounds());
  setContentSize(layout_->collectionViewContentSize());
  // Views are placed in ascending zIndex. The sort is stable, so elements with equal zIndex keep
  // the layout's own order.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const auto& a, const auto& b) { return a->zIndex < b->zIndex; });
  // Elements shown before keep their views; the rest of the old views are queued for the new.
  std::vector<std::shared_ptr<CollectionReusableView>> kept(attributes.size());
  // Marks old views that have been claimed, so two equal elements cannot receive the same view.
  std::vector<bool> taken(previous.size(), false);
  // After a reload, a batch or a change of layout, the same index path may stand for other data.
  // Matching is skipped then, and every old view goes through the queues.
  if (!ask_again) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      const Shown element{attributes[i]->category, attributes[i]->kind, attributes[i]->indexPath};
      for (size_t j = 0; j < previous.size(); ++j) {
        if (!taken[j] && previous_shown[j] == element) {
          taken[j] = true;
          kept[i] = previous[j];
          break;
        }
      }
    }
  }
  // Queued before the data source is asked below, so a cell scrolled out in this pass can be
  // dequeued for one scrolled in. They are not detached, which spares removing and adding the same
  // view.
  for (size_t j = 0; j < previous.size(); ++j) {
    if (!taken[j]) queueReusableView(previous[j], false);
  }
  for (size_t i = 0; i < attributes.size(); ++i) {
    const auto& a = attributes[i];
    std::shared_ptr<CollectionReusableView> view = kept[i];
    if (view != nullptr) {
      // Shown before: only laid out again.
    } else if (a->category == CollectionElementCategory::kCell) {
      // The layout may name an item outside the cached counts; it is skipped rather than passed to
      // the data source.
      if (!isValidItem(a->indexPath)) continue;
      view = source->cellForItemAtIndexPath(*this, a->indexPath);
    } else if (a->category == CollectionElementCategory::kSupplementaryView) {
      view = source->viewForSupplementaryElementOfKind(*this, a->kind, a->indexPath);
    } else {
      view = TakeQueued(queues_, kDecorationKey + a->kind);
      if (view == nullptr) {
        view = layout_->makeDecorationViewOfKind(a->kind, a->frame);
        // The prefixed identifier is what queueReusableView recognises later, and it doubles as
        // the queue key, so the view returns to the queue TakeQueued reads here.
        if (view != nullptr) view->reuse_identifier_ = kDecorationKey + a->kind;
      }
    }
    // An element without a view is left out of both lists, which keeps them aligned.
    if (view == nullptr) continue;
    view->applyLayoutAttributes(*a);
    if (view->superview().get() != this) {
      // In z-order: above the element placed before it.
      if (!visible_.empty()) {
        insertSubviewAboveSubview(view, visible_.back().get());
      } else {
        insertSubviewAtIndex(view, 0);
      }
    }
    // Laid out at once, so the cell's contents match the frame just applied before the pass ends.
    view->layoutIfNeeded();
    // visible_ and shown_ run in parallel: entry i of one describes entry i of the other. Lookups
    // and the next pass's matching rely on this, so they must grow together.
    visible_.push_back(view);
    shown_.push_back({a->category, a->kind, a->indexPath});
  }
  remove_unused();
}

// Searches the cells of the last layout pass, so a valid item outside the shown area gives null.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath p) const {
  for (size_t i = 0; i < visible_.size(); ++i) {
    if (shown_[i].category == CollectionElementCategory::kCell && shown_[i].index_path == p)
      return std::dynamic_pointer_cast<CollectionViewCell>(visible_[i]);
  }
  return nullptr;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) const {
  if (layout_ == nullptr) return std::nullopt;
  // The layout is asked about a 1x1 rectangle at the point, which may also touch neighbours, so
  // each frame is tested again. Left and top edges count as inside, right and bottom ones do not:
  // with cells at x 0 and 50, each 50 wide, x = 50 belongs to the second.
  for (const auto& a : layout_->layoutAttributesForElementsInRect({point, {1, 1}})) {
    const Rect& f = a->frame;
    if (a->category == CollectionElementCategory::kCell && point.x >= f.origin.x &&
        point.x < f.origin.x + f.size.width && point.y >= f.origin.y &&
        point.y < f.origin.y + f.size.height) {
      return a->indexPath;
    }
  }
  return std::nullopt;
}

void CollectionView::registerClass(Factory factory, const std::string& identifier) {
  cell_classes_[identifier] = std::move(factory);
}

void CollectionView::registerClassForSupplementaryViewOfKind(Factory factory,
                                                             const std::string& kind,
                                                             const std::string& identifier) {
  supplementary_classes_[{kind, identifier}] = std::move(factory);
}

namespace {

// Takes the view queued last. prepareForReuse runs here, when a view is taken and not when it is
// queued, so freshly created views do not go through it.
std::shared_ptr<CollectionReusableView>
TakeQueued(std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>>& queues,
           const std::string& key) {
  auto it = queues.find(key);
  if (it == queues.end() || it->second.empty()) return nullptr;
  auto view = std::move(it->second.back());
  it->second.pop_back();
  view->prepareForReuse();
  return view;
}

// Completes what the cell's constructor leaves open, since the cell is now owned by a shared_ptr.
// Views that are not cells, and cells whose content view already has a superview, are left alone.
void AttachContentView(const std::shared_ptr<CollectionReusableView>& view) {
  auto* cell = dynamic_cast<CollectionViewCell*>(view.get());
  if (cell == nullptr || cell->contentView()->superview() != nullptr) return;
  // Above the background view, below everything else.
  const auto& subviews = cell->subviews();
  // A factory may have set a background view already. If it is the front entry of the subviews,
  // the content goes to index 1, otherwise to 0.
  const bool behind = cell->backgroundView() != nullptr && !subviews.empty() &&
                      subviews.front() == cell->backgroundView();
  cell->insertSubviewAtIndex(cell->contentView(), behind ? 1 : 0);
}

}  // namespace

// A queued cell is preferred; otherwise the registered factory makes one with an empty frame, to
// be sized when the layout attributes are applied. Null means the identifier is not registered or
// the factory gave nothing.
std::shared_ptr<CollectionViewCell>
CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath index_path) {
  (void)index_path;
  auto view = TakeQueued(queues_, "cell:" + identifier);
  if (view == nullptr) {
    auto it = cell_classes_.find(identifier);
    if (it == cell_classes_.end()) return nullptr;
    view = it->second({});
    if (view == nullptr) return nullptr;
    // Without this stamp queueReusableView could not find the queue that the cell belongs to.
    view->reuse_identifier_ = identifier;
    AttachContentView(view);
  }
  return std::dynamic_pointer_cast<CollectionViewCell>(view);
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(
    const std::string& kind, const std::string& identifier, IndexPath index_path) {
  (void)index_path;
  // Kind and identifier together form the key, so equal identifiers under different kinds have
  // separate queues.
  auto view = TakeQueued(queues_, kind + ":" + identifier);
  if (view != nullptr) return view;
  auto it = supplementary_classes_.find({kind, identifier});
  if (it == supplementary_classes_.end()) return nullptr;
  view = it->second({});
  if (view == nullptr) return nullptr;
  view->reuse_identifier_ = identifier;
  AttachContentView(view);
  return view;
}

void CollectionView::enqueueReusableView(const std::shared_ptr<CollectionReusableView>& view) {
  queueReusableView(view, true);
}

void CollectionView::queueReusableView(const std::shared_ptr<CollectionReusableView>& view,
                                       bool detach) {
  if (view == nullptr) return;
  // A view is filed as a cell only if its identifier is also registered for cells; the key must
  // match the one dequeueReusableCell builds.
  const bool is_cell = dynamic_cast<CollectionViewCell*>(view.get()) != nullptr &&
                       cell_classes_.count(view->reuseIdentifier()) > 0;
  // Supplementary views are queued under their identifier alone when their kind is unknown here.
  std::string key = is_cell ? "cell:" + view->reuseIdentifier() : std::string();
  if (view->reuseIdentifier().starts_with(kDecorationKey)) {
    key = view->reuseIdentifier();
  } else if (!is_cell) {
    // A view carries its identifier but not its kind, so the kind is recovered from the
    // registrations to rebuild the key used when dequeuing.
    for (const auto& [kind_identifier, factory] : supplementary_classes_) {
      if (kind_identifier.second == view->reuseIdentifier()) {
        key = kind_identifier.first + ":" + kind_identifier.second;
        break;
      }
    }
  }
  if (detach) view->removeFromSuperview();
  queues_[key].push_back(view);
}

// Answers from the cached counts, not from the data source. A section out of range has 0 items, so
// callers need no check of their own.
int64_t CollectionView::numberOfItemsInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return counts_[static_cast<size_t>(section)];
}

void CollectionView::reloadData() {
  // Cells already on screen must be requested again, even where their index paths stay the same.
  ask_again_ = true;
  if (layout_ != nullptr) layout_->invalidateLayout();
  // Counts and selection are dropped before the source is looked up, so both end up empty when
  // there is none.
  counts_.clear();
  selected_.clear();
  auto source = dataSource();
  if (source == nullptr) return;
  // Negative answers are taken as 0, which keeps the cached counts usable as sizes.
  const int64_t sections = std::max<int64_t>(source->numberOfSectionsInCollectionView(*this), 0);
  for (int64_t s = 0; s < sections; ++s) {
    counts_.push_back(std::max<int64_t>(source->numberOfItemsInSection(*this, s), 0));
  }
}

void CollectionView::insertSections(const std::set<int64_t>& sections) {
  for (int64_t s : sections) {
    // kNotFound as the item marks an update of a whole section; Apply and performBatchUpdates tell
    // section updates from item updates by it.
    pending_.push_back(
        {CollectionViewUpdateItem::Action::kInsert, std::nullopt, IndexPath{s, kNotFound}});
  }
  // Outside a batch the change forms a batch of its own, so the data source must already reflect
  // it at the time of this call. Inside one it waits for the outermost batch to end. The other
  // edit methods work the same way.
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::deleteSections(const std::set<int64_t>& sections) {
  for (int64_t s : sections) {
    pending_.push_back(
        {CollectionViewUpdateItem::Action::kDelete, IndexPath{s, kNotFound}, std::nullopt});
  }
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::reloadSections(const std::set<int64_t>& sections) {
  for (int64_t s : sections) {
    pending_.push_back({CollectionViewUpdateItem::Action::kReload, IndexPath{s, kNotFound},
                        IndexPath{s, kNotFound}});
  }
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& index_paths) {
  for (IndexPath p : index_paths) {
    pending_.push_back({CollectionViewUpdateItem::Action::kInsert, std::nullopt, p});
  }
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& index_paths) {
  for (IndexPath p : index_paths) {
    pending_.push_back({CollectionViewUpdateItem::Action::kDelete, p, std::nullopt});
  }
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& index_paths) {
  for (IndexPath p : index_paths) {
    pending_.push_back({CollectionViewUpdateItem::Action::kReload, p, p});
  }
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

void CollectionView::moveItemAtIndexPath(IndexPath from, IndexPath to) {
  // A move carries both paths: the old one in the numbering before the batch, the new one in the
  // numbering after it.
  pending_.push_back({CollectionViewUpdateItem::Action::kMove, from, to});
  if (!in_batch_) performBatchUpdates(nullptr, nullptr);
}

namespace {

// The counts after applying the changes to the counts before; empty with `problem` set when the
// changes name sections or items that do not exist.
std::vector<int64_t> Apply(std::vector<int64_t> counts,
                           const std::vector<CollectionViewUpdateItem>& updates,
                           std::string* problem) {
  using Action = CollectionViewUpdateItem::Action;
  // Deletions and the start of moves refer to the old numbering, insertions and the end of moves
  // to the new. With counts {3, 2}, deleting section 0 and inserting an item into section 0 gives
  // {2} and then {3}. Reloads change no count and pass through unchecked.
  const auto old_sections = static_cast<int64_t>(counts.size());
  std::set<int64_t> deleted_sections, inserted_sections;
  // Removals are tallied apart so that each item path is checked against the untouched old counts,
  // whatever the order of the updates.
  std::vector<int64_t> removed(counts.size(), 0);
  for (const auto& u : updates) {
    if (u.action == Action::kDelete && u.before->item == kNotFound) {
      if (u.before->section < 0 || u.before->section >= old_sections) {
        *problem = "a deleted section does not exist";
        return {};
      }
      deleted_sections.insert(u.before->section);
    } else if (u.action == Action::kInsert && u.after->item == kNotFound) {
      inserted_sections.insert(u.after->section);
    } else if (u.action == Action::kDelete || u.action == Action::kMove) {
      const IndexPath p = *u.before;
      if (p.section < 0 || p.section >= old_sections || p.item < 0 ||
          p.item >= counts[static_cast<size_t>(p.section)]) {
        *problem = "a deleted or moved item does not exist";
        return {};
      }
      ++removed[static_cast<size_t>(p.section)];
    }
  }
  // Sections after deletions, then insertions, in order.
  std::vector<int64_t> after;
  for (int64_t s = 0; s < old_sections; ++s) {
    if (deleted_sections.count(s) == 0) {
      after.push_back(counts[static_cast<size_t>(s)] - removed[static_cast<size_t>(s)]);
    }
  }
  // The set yields sections in ascending order, so each index already allows for those inserted
  // before it. With one section of 5 items, inserting 0 and 2 gives {-1, 5} and then {-1, 5, -1}.
  // An index equal to the size appends.
  for (int64_t s : inserted_sections) {
    if (s < 0 || s > static_cast<int64_t>(after.size())) {
      *problem = "an inserted section lies past the end";
      return {};
    }
    after.insert(after.begin() + s, -1);  // counted from the data source
  }
  for (const auto& u : updates) {
    if ((u.action == Action::kInsert && u.after->item != kNotFound) || u.action == Action::kMove) {
      const IndexPath p = *u.after;
      if (p.section < 0 || p.section >= static_cast<int64_t>(after.size())) {
        *problem = "an inserted item's section does not exist";
        return {};
      }
      // A count of -1 belongs to a new section whose size is not known yet, so items inserted
      // there are not added to it.
      if (after[static_cast<size_t>(p.section)] >= 0) ++after[static_cast<size_t>(p.section)];
    }
  }
  return after;
}

}  // namespace

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool)> completion) {
  // Only the outermost call processes the changes. A nested one leaves its updates in pending_ and
  // calls its completion with true straight away, before anything has been checked.
  const bool outer = !in_batch_;
  in_batch_ = true;
  if (updates) updates();
  if (!outer) {
    if (completion) completion(true);
    return;
  }
  in_batch_ = false;
  // Set even if the batch is empty, so a batch always makes the next pass request its views anew.
  ask_again_ = true;
  std::vector<CollectionViewUpdateItem> batch = std::move(pending_);
  pending_.clear();
  std::string problem;
  // counts_ still holds the state before the batch, which is what the old index paths refer to.
  std::vector<int64_t> expected = Apply(counts_, batch, &problem);
  auto source = dataSource();
  bool consistent = problem.empty() && source != nullptr;
  if (consistent) {
    const int64_t sections = source->numberOfSectionsInCollectionView(*this);
    if (sections != static_cast<int64_t>(expected.size())) {
      problem = "the number of sections does not match the changes";
      consistent = false;
    }
    // Runs only when the section counts agree, so s is a valid index into expected. Writing
    // through the reference fills the -1 entries with the source's answer.
    for (int64_t s = 0; consistent && s < sections; ++s) {
      const int64_t count = source->numberOfItemsInSection(*this, s);
      int64_t& e = expected[static_cast<size_t>(s)];
      if (e >= 0 && e != count) {
        problem =
            "the number of items of section " + std::to_string(s) + " does not match the changes";
        consistent = false;
      }
      e = count;
    }
  }
  // The source is taken as right: the mismatch is recorded, and reloadData fetches fresh counts
  // and clears the selection. The caller learns of it through false in the completion.
  if (!consistent) {
    ++inconsistencies_;
    last_inconsistency_ = problem.empty() ? "no data source" : problem;
    reloadData();
    last_updates_.clear();
  } else {
    // Stored before the layout is called and before the selection is filtered, since isValidItem
    // reads these counts.
    counts_ = std::move(expected);
    if (layout_ != nullptr) {
      // The layout hears of the batch first, is then asked for the start and end attributes of
      // each item, and is told last that the batch is over.
      layout_->prepareForCollectionViewUpdates(batch);
      layout_->invalidateLayout();
      last_transitions_.clear();
      using Action = CollectionViewUpdateItem::Action;
      for (const auto& u : batch) {
        const bool whole = (u.after ? u.after->item : u.before->item) == kNotFound;
        if (whole) continue;
        // Inserted items get an appearing entry and deleted ones a disappearing entry; moved and
        // reloaded items get both. Updates of whole sections were skipped above.
        if (u.after && u.action != Action::kDelete) {
          last_transitions_.push_back(
              {true, *u.after,
               layout_->initialLayoutAttributesForAppearingItemAtIndexPath(*u.after)});
        }
        if (u.before && u.action != Action::kInsert) {
          last_transitions_.push_back(
              {false, *u.before,
               layout_->finalLayoutAttributesForDisappearingItemAtIndexPath(*u.before)});
        }
      }
      layout_->finalizeCollectionViewUpdates();
    }
    // Deleted items leave the selection; the rest keep their index paths.
    std::erase_if(selected_, [&](IndexPath p) {
      for (const auto& u : batch) {
        if (u.action != CollectionViewUpdateItem::Action::kDelete || !u.before) continue;
        if (u.before->section == p.section &&
            (u.before->item == kNotFound || u.before->item == p.item)) {
          return true;
        }
      }
      // Paths that no longer exist under the new counts are dropped as well, even if no deletion
      // names them.
      return !isValidItem(p);
    });
    last_updates_ = std::move(batch);
  }
  // Runs last and synchronously, when counts, selection and the recorded updates are already in
  // place.
  if (completion) completion(consistent);
}

bool CollectionView::isValidItem(IndexPath p) const {
  return p.section >= 0 && p.section < numberOfSections() && p.item >= 0 &&
         p.item < numberOfItemsInSection(p.section);
}

void CollectionView::selectItemAtIndexPath(IndexPath index_path) {
  if (!isValidItem(index_path)) return;
  // Unless editing with multiple selection allowed, the new item replaces the whole selection. An
  // invalid path returns above and leaves the selection as it was.
  if (!(editing_ && allows_multiple_editing_)) selected_.clear();
  selected_.insert(index_path);
}

// Erasing a path that is not selected does nothing, so no validity check is needed.
void CollectionView::deselectItemAtIndexPath(IndexPath index_path) {
  selected_.erase(index_path);
}

}  // namespace platform::uikit
