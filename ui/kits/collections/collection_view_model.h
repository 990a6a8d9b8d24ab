#pragma once

// The content of the kit's collection view: sections of content-view objects, each with an
// optional header, a list of items and an optional footer. The model is the collection view's
// data source: it counts sections and items, makes and fills cells and section headers and
// footers, answers the kit's editing questions and forwards them to its delegate.
//
// Changes made inside performBatchUpdates are recorded and handed to the collection view as one
// batch, so callers change the model and never compute the index paths of a change. Outside a
// batch nothing is recorded: the caller reloads the collection view itself. Removing the last
// element of a section removes the section, and its item deletions are folded into the section
// deletion.
//
// Bad input: only content-view objects are accepted; questions about sections or items past the
// end answer nothing, zero or no; removals and replacements of missing items change nothing.
//
// Thread safety: main thread only.

#include "platform/uikit/collection_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class KVTx_TQFContentViewObject;
class WDZCollectionView;
class KVTx_WDZCollectionViewCell;

using WDZContentObject = std::shared_ptr<KVTx_TQFContentViewObject>;

class KVTx_WDZSectionModelObject {
 public:
  std::vector<WDZContentObject> itemObjects;
  WDZContentObject headerObject;
  WDZContentObject footerObject;
};

// A class of cell the model makes: its name (for reuse identifiers) and how to make one.
struct WDZCellClass {
  std::string name;
  std::function<std::shared_ptr<KVTx_WDZCollectionViewCell>(const platform::coregraphics::Rect&)>
      make;
};
const WDZCellClass& WDZDefaultCellClass();

// Optional questions and notices: nullopt (or doing nothing) means "not answered".
class KVTx_WDZCollectionViewModelDelegate {
 public:
  virtual ~KVTx_WDZCollectionViewModelDelegate() = default;
  virtual const WDZCellClass* cellClassForContentViewObject(WDZCollectionView&,
                                                            const KVTx_TQFContentViewObject&) {
    return nullptr;
  }
  virtual void didConfigureCell(WDZCollectionView&, KVTx_WDZCollectionViewCell&,
                                platform::uikit::IndexPath) {}
  virtual void didConfigureSupplementaryView(WDZCollectionView&,
                                             platform::uikit::CollectionReusableView&,
                                             const std::string&, platform::uikit::IndexPath) {}
  virtual std::optional<bool> canEditItem(WDZCollectionView&, platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> canSelectItemDuringEditing(WDZCollectionView&,
                                                         platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> canMoveItem(WDZCollectionView&, platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> canMoveItemTo(WDZCollectionView&, platform::uikit::IndexPath,
                                            platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> shouldExchangeItemDuringMove(WDZCollectionView&,
                                                           platform::uikit::IndexPath,
                                                           platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual void willMoveItem(WDZCollectionView&, platform::uikit::IndexPath,
                            platform::uikit::IndexPath) {}
  virtual void willExchangeItem(WDZCollectionView&, platform::uikit::IndexPath,
                                platform::uikit::IndexPath) {}
  virtual std::optional<bool> canSwipeToDismissItem(WDZCollectionView&,
                                                    platform::uikit::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<bool> canSwipeToDismissSection(WDZCollectionView&, int64_t) {
    return std::nullopt;
  }
  virtual void didEndSwipeToDismissItem(WDZCollectionView&, platform::uikit::IndexPath) {}
  virtual void didEndSwipeToDismissSection(WDZCollectionView&, int64_t) {}
  // Notices only: the model passes them on unchanged.
  virtual void collectionViewWillBeginEditing(WDZCollectionView&) {}
  virtual void collectionViewDidBeginEditing(WDZCollectionView&) {}
  virtual void collectionViewWillEndEditing(WDZCollectionView&) {}
  virtual void collectionViewDidEndEditing(WDZCollectionView&) {}
  virtual void didMoveItem(WDZCollectionView&, platform::uikit::IndexPath,
                           platform::uikit::IndexPath) {}
  virtual void willBeginDraggingItem(WDZCollectionView&, platform::uikit::IndexPath) {}
  virtual void didEndDraggingItem(WDZCollectionView&, platform::uikit::IndexPath) {}
  virtual void willDeleteItems(WDZCollectionView&, const std::vector<platform::uikit::IndexPath>&) {
  }
  virtual void didDeleteItems(WDZCollectionView&, const std::vector<platform::uikit::IndexPath>&) {}
  virtual void willBeginSwipeToDismissItem(WDZCollectionView&, platform::uikit::IndexPath) {}
  virtual void didCancelSwipeToDismissItem(WDZCollectionView&, platform::uikit::IndexPath) {}
  virtual void willBeginSwipeToDismissSection(WDZCollectionView&, int64_t) {}
  virtual void didCancelSwipeToDismissSection(WDZCollectionView&, int64_t) {}
};

// One entry of a sectioned array: a string (a section header's title; empty: a section break)
// or a content-view object (an item, or a header or footer by its element kind).
using WDZSectionedElement = std::variant<std::string, WDZContentObject>;

class KVTx_WDZCollectionViewModel final : public platform::uikit::CollectionViewDataSource {
 public:
  KVTx_WDZCollectionViewModel() = default;
  explicit KVTx_WDZCollectionViewModel(std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate)
      : delegate_(std::move(delegate)) {}
  KVTx_WDZCollectionViewModel(const std::vector<WDZSectionedElement>& sectioned,
                              std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate);
  static std::shared_ptr<KVTx_WDZCollectionViewModel>
  initWithDelegate(std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate);
  static std::shared_ptr<KVTx_WDZCollectionViewModel>
  initWithSectionedArray(const std::vector<WDZSectionedElement>& sectioned,
                         std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate);

  void compileDataWithSectionedArray(const std::vector<WDZSectionedElement>& sectioned);
  // The element as `kind` (an element kind: 1 footer, 2 header, 3 cell): a non-empty string is a
  // section header object with that title whatever the kind; the empty string stays a string;
  // an object of another kind is nothing.
  static std::optional<WDZSectionedElement> parseElementOfKind(uint64_t kind,
                                                               const WDZSectionedElement& element);

  // --- Sections ---
  void addSectionModelObject();
  void insertSectionModelObjectAtIndex(int64_t index);
  std::shared_ptr<KVTx_WDZSectionModelObject> modelObjectAtSection(int64_t section) const;
  std::shared_ptr<KVTx_WDZSectionModelObject> getOrAddModelObjectAtSection(int64_t section);
  void removeModelObjectAtSection(int64_t section);
  bool isSectionEmptyAtSection(int64_t section) const;
  // The content, in section order.
  const std::vector<std::shared_ptr<KVTx_WDZSectionModelObject>>& sectionModels() const {
    return sections_;
  }

  // --- Changes ---
  void addItem(const WDZContentObject& item, int64_t section, bool observe_changes = true);
  void addItems(const std::vector<WDZContentObject>& items, int64_t section);
  void insertItem(const WDZContentObject& item, platform::uikit::IndexPath index_path);
  // Pairs the two lists by position.
  void insertItems(const std::vector<WDZContentObject>& items,
                   const std::vector<platform::uikit::IndexPath>& index_paths);
  void insertSection(int64_t section, const std::vector<WDZContentObject>& items,
                     const WDZContentObject& header, const WDZContentObject& footer);
  void setHeader(const WDZContentObject& header, int64_t section);
  void setFooter(const WDZContentObject& footer, int64_t section);
  void removeItemAtIndexPath(platform::uikit::IndexPath index_path);
  void removeItemsAtIndexPaths(std::vector<platform::uikit::IndexPath> index_paths);
  void removeAllItemsInSection(int64_t section);
  void removeHeaderInSection(int64_t section);
  void removeFooterInSection(int64_t section);
  void removeSection(int64_t section) { removeModelObjectAtSection(section); }
  void removeAllObjects();
  void replaceItemAtIndexPath(platform::uikit::IndexPath index_path, const WDZContentObject& item);
  void moveItemAtIndexPath(platform::uikit::IndexPath from, platform::uikit::IndexPath to);
  void exchangeItemAtIndexPath(platform::uikit::IndexPath a, platform::uikit::IndexPath b);
  // Takes the header (footer) off the first section, which goes when that leaves it empty,
  // and sets it on the second; nothing without one.
  void moveHeaderInSection(int64_t from, int64_t to);
  void moveFooterInSection(int64_t from, int64_t to);
  // Swaps the two sections' headers (footers), either possibly none, and records a reload of
  // both sections; nothing unless both sections exist.
  void exchangeHeaderInSection(int64_t a, int64_t b);
  void exchangeFooterInSection(int64_t a, int64_t b);

  // --- Queries ---
  WDZContentObject itemAtIndexPath(platform::uikit::IndexPath index_path) const;
  // Every index path must hold an item.
  std::vector<WDZContentObject>
  itemsAtIndexPaths(const std::vector<platform::uikit::IndexPath>& index_paths) const;
  // Empty, and nothing for the first and last, past the end or in an empty section.
  std::vector<WDZContentObject> itemsInSection(int64_t section) const;
  WDZContentObject firstItemInSection(int64_t section) const;
  WDZContentObject lastItemInSection(int64_t section) const;
  WDZContentObject headerInSection(int64_t section) const;
  WDZContentObject footerInSection(int64_t section) const;
  bool hasItemAtIndexPath(platform::uikit::IndexPath index_path) const;
  bool hasItemInSection(int64_t section) const;
  bool hasHeaderInSection(int64_t section) const;
  bool hasFooterInSection(int64_t section) const;
  std::optional<platform::uikit::IndexPath> indexPathForItem(const WDZContentObject& item) const;
  // The first section whose header (footer) is the object; kNotFound when none.
  int64_t sectionForHeader(const WDZContentObject& header) const;
  int64_t sectionForFooter(const WDZContentObject& footer) const;
  int64_t numberOfSections() const { return static_cast<int64_t>(sections_.size()); }
  int64_t numberOfItemsInSection(int64_t section) const;
  std::vector<platform::uikit::IndexPath> allIndexPaths() const;
  bool isEmpty() const { return sections_.empty(); }
  // It holds an item, or its section has a header or a footer.
  bool isValidIndexPath(platform::uikit::IndexPath index_path) const;

  // --- Data source ---
  int64_t numberOfSectionsInCollectionView(platform::uikit::CollectionView& view) override;
  int64_t numberOfItemsInSection(platform::uikit::CollectionView& view, int64_t section) override;
  std::shared_ptr<platform::uikit::CollectionViewCell>
  cellForItemAtIndexPath(platform::uikit::CollectionView& view,
                         platform::uikit::IndexPath index_path) override;
  std::shared_ptr<platform::uikit::CollectionReusableView>
  viewForSupplementaryElementOfKind(platform::uikit::CollectionView& view, const std::string& kind,
                                    platform::uikit::IndexPath index_path) override;
  // "Cell class name.content view class name" (the object's class when it names no view class).
  static std::string reuseIdentifier(const WDZCellClass& cell_class,
                                     const KVTx_TQFContentViewObject& object);

  // --- Editing questions (no unless the collection view allows the editing) ---
  const WDZCellClass& cellClassForContentViewObject(WDZCollectionView& view,
                                                    const KVTx_TQFContentViewObject& object);
  bool canEditItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  bool canSelectItemDuringEditing(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  bool canMoveItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  bool canMoveItemTo(WDZCollectionView& view, platform::uikit::IndexPath from,
                     platform::uikit::IndexPath to);
  bool shouldExchangeItemDuringMove(WDZCollectionView& view, platform::uikit::IndexPath from,
                                    platform::uikit::IndexPath to);
  void willMoveItem(WDZCollectionView& view, platform::uikit::IndexPath from,
                    platform::uikit::IndexPath to);
  void willExchangeItem(WDZCollectionView& view, platform::uikit::IndexPath a,
                        platform::uikit::IndexPath b);
  bool canSwipeToDismissItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  bool canSwipeToDismissSection(WDZCollectionView& view, int64_t section);
  void didEndSwipeToDismissItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  void didEndSwipeToDismissSection(WDZCollectionView& view, int64_t section);

  // --- Notices passed on to the delegate ---
  void collectionViewWillBeginEditing(WDZCollectionView& view);
  void collectionViewDidBeginEditing(WDZCollectionView& view);
  void collectionViewWillEndEditing(WDZCollectionView& view);
  void collectionViewDidEndEditing(WDZCollectionView& view);
  void didMoveItem(WDZCollectionView& view, platform::uikit::IndexPath from,
                   platform::uikit::IndexPath to);
  void willBeginDraggingItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  void didEndDraggingItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  void willDeleteItems(WDZCollectionView& view,
                       const std::vector<platform::uikit::IndexPath>& index_paths);
  void didDeleteItems(WDZCollectionView& view,
                      const std::vector<platform::uikit::IndexPath>& index_paths);
  void willBeginSwipeToDismissItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  void didCancelSwipeToDismissItem(WDZCollectionView& view, platform::uikit::IndexPath index_path);
  void willBeginSwipeToDismissSection(WDZCollectionView& view, int64_t section);
  void didCancelSwipeToDismissSection(WDZCollectionView& view, int64_t section);

  // --- Batch updates ---
  void performBatchUpdates(const std::function<void()>& updates,
                           platform::uikit::CollectionView& view,
                           std::function<void(bool)> completion);
  bool shouldObserveUpdates() const { return observing_; }

  void setDelegate(std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

 private:
  enum class Action { kInsert = 0, kDelete = 1, kReload = 2 };
  void observeModelUpdateAction(Action action, platform::uikit::IndexPath index_path);
  void updateObservationsInSection(int64_t section, bool deletion);
  bool validSection(int64_t section) const { return section >= 0 && section < numberOfSections(); }

  std::vector<std::shared_ptr<KVTx_WDZSectionModelObject>> sections_;
  bool observing_ = false;
  std::set<platform::uikit::IndexPath> deleted_, dismissed_deleted_, inserted_, reloaded_;
  std::set<int64_t> deleted_sections_, inserted_sections_, reloaded_sections_;
  std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate_;
};
