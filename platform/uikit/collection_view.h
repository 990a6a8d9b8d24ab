#pragma once

// A headless collection view: sections of items shown by reusable cells, with supplementary
// views by kind, reuse queues by identifier, a data source that counts and makes them, batch
// updates (inserts, deletes, reloads and moves of sections and items) and selection. Nothing is
// laid out or scrolled here; the view keeps the counts it last took from its data source.
//
// Batch updates check the data source's new counts against the old ones and the changes
// handed in. Counts that do not add up are reported (inconsistencyCount, lastInconsistency) and
// the view reloads everything instead of applying the batch, so it never indexes out of range.
// Index paths out of range in any request are ignored.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/scroll_view.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::uikit {

// A position in a collection: item `item` of section `section`. A whole section is addressed
// with item kNotFound.
inline constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();
struct IndexPath {
  int64_t section = 0;
  int64_t item = 0;
  auto operator<=>(const IndexPath&) const = default;
};

inline constexpr char kCollectionElementKindSectionHeader[] = "CollectionElementKindSectionHeader";
inline constexpr char kCollectionElementKindSectionFooter[] = "CollectionElementKindSectionFooter";

class CollectionViewLayoutAttributes;

class CollectionReusableView : public View {
 public:
  using View::View;
  const std::string& reuseIdentifier() const { return reuse_identifier_; }
  virtual void prepareForReuse() {}
  // Takes the attributes' frame, alpha and hidden flag.
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

 private:
  friend class CollectionView;
  std::string reuse_identifier_;
};

// A cell: a content view filling it, for what the cell shows, its selection, and a background
// view behind the content view (none unless set) that layout makes fill the cell.
class CollectionViewCell : public CollectionReusableView {
 public:
  explicit CollectionViewCell(const Rect& frame,
                              std::shared_ptr<quartzcore::Layer> layer = nullptr);
  const std::shared_ptr<View>& contentView() const { return content_view_; }
  const std::shared_ptr<View>& backgroundView() const { return background_view_; }
  // Replaces the background view, below every other subview.
  void setBackgroundView(std::shared_ptr<View> view);
  void layoutSubviews() override;
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  void prepareForReuse() override { selected_ = false; }

 private:
  std::shared_ptr<View> content_view_;
  std::shared_ptr<View> background_view_;
  bool selected_ = false;
};

class CollectionView;
class CollectionViewLayout;
class CollectionViewLayoutAttributes;
enum class CollectionElementCategory;

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int64_t numberOfSectionsInCollectionView(CollectionView& view) {
    (void)view;
    return 1;
  }
  virtual int64_t numberOfItemsInSection(CollectionView& view, int64_t section) = 0;
  virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                                     IndexPath index_path) = 0;
  virtual std::shared_ptr<CollectionReusableView>
  viewForSupplementaryElementOfKind(CollectionView& view, const std::string& kind,
                                    IndexPath index_path) {
    (void)view, (void)kind, (void)index_path;
    return nullptr;
  }
};

// One change of a batch: index paths before and after the update (a section change has item
// kNotFound; an insert has no before, a delete no after).
struct CollectionViewUpdateItem {
  enum class Action { kInsert, kDelete, kReload, kMove };
  Action action;
  std::optional<IndexPath> before;
  std::optional<IndexPath> after;
};

class CollectionView : public ScrollView {
 public:
  using Factory = std::function<std::shared_ptr<CollectionReusableView>(const Rect& frame)>;

  explicit CollectionView(const Rect& frame);

  void setDataSource(std::weak_ptr<CollectionViewDataSource> source) {
    data_source_ = std::move(source);
    ask_again_ = true;
  }
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return data_source_.lock(); }

  // --- Layout ---
  // The layout that places the elements; it is told of batch updates and invalidated by them.
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  // Takes the layout's content size and shows the elements it places in the visible area as
  // subviews, laid out by their attributes, lower z-indices behind. An element shown by the
  // previous pass keeps its view, as on a device; newly shown cells and supplementary views come
  // from the data source, and the views no longer shown go back into their reuse queues.
  void layoutSubviews() override;
  const std::vector<std::shared_ptr<CollectionReusableView>>& visibleViews() const {
    return visible_;
  }
  // The item whose layout frame contains the point (content coordinates); none when none does.
  std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
  // The cell shown for the item; null when it is not among the visible views.
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath index_path) const;

  // --- Reuse ---
  void registerClass(Factory factory, const std::string& identifier);
  void registerClassForSupplementaryViewOfKind(Factory factory, const std::string& kind,
                                               const std::string& identifier);
  // A queued view of the identifier (prepared for reuse), else a new one of the registered
  // class; null for an identifier never registered.
  std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier,
                                                          IndexPath index_path);
  std::shared_ptr<CollectionReusableView>
  dequeueReusableSupplementaryView(const std::string& kind, const std::string& identifier,
                                   IndexPath index_path);
  // Puts a view back into its identifier's queue.
  void enqueueReusableView(const std::shared_ptr<CollectionReusableView>& view);

  // --- Content ---
  int64_t numberOfSections() const { return static_cast<int64_t>(counts_.size()); }
  // 0 for a section out of range.
  int64_t numberOfItemsInSection(int64_t section) const;
  // Takes every count anew from the data source.
  void reloadData();

  // --- Batch updates ---
  // Runs `updates`, in which the caller changes its data and hands the changes in, then checks
  // and applies them and calls `completion` with true (false when the batch was inconsistent
  // and everything was reloaded instead).
  void performBatchUpdates(const std::function<void()>& updates,
                           std::function<void(bool)> completion);
  void insertSections(const std::set<int64_t>& sections);
  void deleteSections(const std::set<int64_t>& sections);
  void reloadSections(const std::set<int64_t>& sections);
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& index_paths);
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& index_paths);
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& index_paths);
  void moveItemAtIndexPath(IndexPath from, IndexPath to);
  // The changes of the last batch applied, in the order handed in.
  const std::vector<CollectionViewUpdateItem>& lastUpdateItems() const { return last_updates_; }
  // What the layout answered for the elements that appeared and disappeared in the last batch:
  // the starting attributes of appearing items (inserted or reloaded, at their new index paths)
  // and the ending ones of disappearing items (deleted or reloaded, at their old index paths),
  // nulls included.
  struct Transition {
    bool appearing;
    IndexPath index_path;
    std::shared_ptr<CollectionViewLayoutAttributes> attributes;
  };
  const std::vector<Transition>& lastTransitions() const { return last_transitions_; }
  int inconsistencyCount() const { return inconsistencies_; }
  const std::string& lastInconsistency() const { return last_inconsistency_; }

  // --- Editing and selection ---
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing) { editing_ = editing; }
  bool allowsSelectionDuringEditing() const { return allows_selection_editing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allows_selection_editing_ = allows; }
  bool allowsMultipleSelectionDuringEditing() const { return allows_multiple_editing_; }
  void setAllowsMultipleSelectionDuringEditing(bool allows) { allows_multiple_editing_ = allows; }
  // Selects one item (deselecting others unless multiple selection applies); out of range:
  // ignored.
  void selectItemAtIndexPath(IndexPath index_path);
  void deselectItemAtIndexPath(IndexPath index_path);
  std::vector<IndexPath> indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
  }

 private:
  bool isValidItem(IndexPath index_path) const;
  void queueReusableView(const std::shared_ptr<CollectionReusableView>& view, bool detach);

  std::weak_ptr<CollectionViewDataSource> data_source_;
  std::shared_ptr<CollectionViewLayout> layout_;
  std::vector<std::shared_ptr<CollectionReusableView>> visible_;
  // The element each visible view shows.
  struct Shown {
    CollectionElementCategory category;
    std::string kind;
    IndexPath index_path;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown_;
  // Set when the content may have changed (data reloaded, a batch applied, another source or
  // layout): the next layout pass asks the data source for every element again.
  bool ask_again_ = true;
  Rect laid_out_bounds_;  // the bounds of the last layout pass
  std::map<std::string, Factory> cell_classes_;
  std::map<std::pair<std::string, std::string>, Factory> supplementary_classes_;
  std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> queues_;
  std::vector<int64_t> counts_;
  bool in_batch_ = false;
  std::vector<CollectionViewUpdateItem> pending_;
  std::vector<CollectionViewUpdateItem> last_updates_;
  std::vector<Transition> last_transitions_;
  int inconsistencies_ = 0;
  std::string last_inconsistency_;
  std::set<IndexPath> selected_;
  bool editing_ = false;
  bool allows_selection_editing_ = false;
  bool allows_multiple_editing_ = false;
};

}  // namespace platform::uikit
