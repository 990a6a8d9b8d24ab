/*
 * Keeps the sections, items, headers and footers behind a collection view, serves them as its data
 * source, and reports edits to it in batches. A flat list of titles and content objects is split
 * into sections_, which the lookups by index path then read. Edits change sections_ at once, but
 * they are recorded for the view only while performBatchUpdates runs; outside a batch the caller
 * must bring the view up to date. Cells and supplementary views are made on request from the
 * content object at the path. Questions about editing, moving and swiping combine the view's flags
 * with a weakly held delegate, and a missing delegate or answer falls back to a default.
 */
#include "ui/kits/collections/collection_view_model.h"

#include "corelib/log/check.h"
#include "metrics/trace/trace_slices.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/info_bar.h"
#include "ui/kits/collections/trace_slice.h"
#include "ui/kits/content/row_content_views.h"
#include "ui/kits/content/text_content_view.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

using platform::uikit::CollectionReusableView;
using platform::uikit::CollectionView;
using platform::uikit::CollectionViewCell;
using platform::uikit::kNotFound;

namespace {

// Names the trace context captured when a batch starts. The completion handler adds "-completion"
// to the same text, so the two ends of a batch can be matched in a trace.
constexpr char kBatchMark[] =
    "-[WDZCollectionViewModel performBatchUpdates:withCollectionView:completion:]";

// The unqualified name of an object's dynamic class.
std::string ClassName(const std::type_info& type) {
  int status = 0;
  // With a null output buffer, __cxa_demangle allocates the result with malloc, so it must be
  // released with free and not delete. On failure the pointer is null, the mangled name is used
  // instead, and free(nullptr) does nothing.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  // Cuts at the last "::", so "a::b::Foo" becomes "Foo". Classes of the same name in different
  // namespaces therefore give the same string, which matters because these names end up in reuse
  // identifiers.
  const size_t colons = name.rfind("::");
  if (colons != std::string::npos) name = name.substr(colons + 2);
  return name;
}

// A content-view class object stands for the view class it makes: its name without "Class".
std::string ViewClassName(const KVTx_TQFContentViewClass& view_class) {
  std::string name = ClassName(typeid(view_class));
  constexpr std::string_view kSuffix = "Class";
  // The size test is strict, so a type named just "Class" keeps its name instead of becoming
  // empty. "FooViewClass" becomes "FooView".
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
    name.resize(name.size() - kSuffix.size());
  return name;
}

// Gives null when the view is a plain CollectionView. Callers then use the default cell class and
// leave out the delegate calls that need a WDZCollectionView.
WDZCollectionView* Kit(CollectionView& view) {
  return dynamic_cast<WDZCollectionView*>(&view);
}

}  // namespace

// The object is created on first use and never deleted, so the returned reference stays valid for
// the whole run, even while other statics are being destroyed.
const WDZCellClass& WDZDefaultCellClass() {
  static const auto* cell_class = new WDZCellClass{
      KVTx_WDZCollectionViewCell::kClassName, [](const platform::coregraphics::Rect& frame) {
        return std::make_shared<KVTx_WDZCollectionViewCell>(frame);
      }};
  return *cell_class;
}

// Building from the list records no changes: sections are added without a record and addItem is
// told not to observe. A view attached afterwards simply reads the finished sections.
KVTx_WDZCollectionViewModel::KVTx_WDZCollectionViewModel(
    const std::vector<WDZSectionedElement>& sectioned,
    std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> delegate)
    : delegate_(std::move(delegate)) {
  compileDataWithSectionedArray(sectioned);
}

// Tests whether an element can serve as the given kind, and turns a title into a header object on
// the way. A string is accepted whatever kind is asked for, so callers must ask for the header
// kind first. A null object matches no kind and is skipped by the caller.
std::optional<WDZSectionedElement>
KVTx_WDZCollectionViewModel::parseElementOfKind(uint64_t kind, const WDZSectionedElement& element) {
  if (const auto* text = std::get_if<std::string>(&element)) {
    // An empty title comes back unchanged, still as a string. The caller sees it as a header
    // without an object: it can open a new section but leaves headerObject unset.
    if (text->empty()) return element;
    WDZContentObject header =
        KVTTitleCellObject::make<KVTx_TQFSectionHeaderContentViewObject>(*text);
    return header;
  }
  const WDZContentObject& object = std::get<WDZContentObject>(element);
  if (object == nullptr || object->elementKind() != kind) return std::nullopt;
  return element;
}

// Walks the list once, with s as the section being filled. For {"A", x, footer, "B", y}, "A" and x
// go to section 0, the footer closes it and adds section 1, and "B" finds section 1 still empty
// and becomes its header, followed by y. An empty list adds no section at all.
void KVTx_WDZCollectionViewModel::compileDataWithSectionedArray(
    const std::vector<WDZSectionedElement>& sectioned) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel compileDataWithSectionedArray:]");
  if (sectioned.empty()) return;
  int64_t s = 0;
  if (!validSection(s)) addSectionModelObject();
  for (size_t i = 0; i < sectioned.size(); ++i) {
    const WDZSectionedElement& element = sectioned[i];
    // The header test has to stay first. It takes every string, so the two branches below only see
    // content objects and their std::get cannot throw.
    if (auto header = parseElementOfKind(WDZCollectionViewElementKindHeader, element)) {
      // A header opens a section unless the current one is still empty.
      if (!isSectionEmptyAtSection(s)) {
        addSectionModelObject();
        ++s;
      }
      // Fails for an empty title, which is still a string here, so the section starts without a
      // header.
      if (const auto* object = std::get_if<WDZContentObject>(&*header)) {
        getOrAddModelObjectAtSection(s)->headerObject = *object;
      }
    } else if (auto item = parseElementOfKind(WDZCollectionViewElementKindCell, element)) {
      addItem(std::get<WDZContentObject>(*item), s, false);
    } else if (auto footer = parseElementOfKind(WDZCollectionViewElementKindFooter, element)) {
      getOrAddModelObjectAtSection(s)->footerObject = std::get<WDZContentObject>(*footer);
      // A footer ends its section, so whatever follows belongs to the next one. After the last
      // element no section is added, which avoids a trailing empty one.
      if (i + 1 < sectioned.size()) {
        addSectionModelObject();
        ++s;
      }
    }
  }
}

// Appends without recording an insertion, unlike insertSectionModelObjectAtIndex.
void KVTx_WDZCollectionViewModel::addSectionModelObject() {
  sections_.push_back(std::make_shared<KVTx_WDZSectionModelObject>());
}

void KVTx_WDZCollectionViewModel::insertSectionModelObjectAtIndex(int64_t index) {
  // An index outside the range is pulled to the nearest end: with 2 sections, index 7 inserts at
  // 2. The clamped value is the one recorded, so the view is told the section's real position.
  const int64_t at = std::clamp<int64_t>(index, 0, numberOfSections());
  sections_.insert(sections_.begin() + at, std::make_shared<KVTx_WDZSectionModelObject>());
  observeModelUpdateAction(Action::kInsert, {at, kNotFound});
}

// Hands out the live section object, not a copy. Edits made through it reach the model directly
// and are not recorded for a batch.
std::shared_ptr<KVTx_WDZSectionModelObject>
KVTx_WDZCollectionViewModel::modelObjectAtSection(int64_t section) const {
  return validSection(section) ? sections_[static_cast<size_t>(section)] : nullptr;
}

// A section past the end adds just one section at the back, whatever number was asked for: with 2
// sections, asking for 7 returns the new section 2. Only a negative number gives null.
std::shared_ptr<KVTx_WDZSectionModelObject>
KVTx_WDZCollectionViewModel::getOrAddModelObjectAtSection(int64_t section) {
  if (section < 0) return nullptr;
  if (!validSection(section)) {
    addSectionModelObject();
    return sections_.back();
  }
  return sections_[static_cast<size_t>(section)];
}

void KVTx_WDZCollectionViewModel::removeModelObjectAtSection(int64_t section) {
  if (!validSection(section)) return;
  sections_.erase(sections_.begin() + section);
  // Recorded with kNotFound as the item, which marks a change to the whole section. The number is
  // the section's place just before it was erased.
  observeModelUpdateAction(Action::kDelete, {section, kNotFound});
}

// A section that does not exist also counts as empty. The removal methods use this test to drop a
// section once its last item, header or footer is gone.
bool KVTx_WDZCollectionViewModel::isSectionEmptyAtSection(int64_t section) const {
  auto model = modelObjectAtSection(section);
  return model == nullptr || (model->itemObjects.empty() && model->headerObject == nullptr &&
                              model->footerObject == nullptr);
}

void KVTx_WDZCollectionViewModel::addItem(const WDZContentObject& item, int64_t section,
                                          bool observe_changes) {
  if (item == nullptr || section < 0) return;
  if (!validSection(section)) {
    addSectionModelObject();
    // The requested number may lie far past the end, so it is replaced by the new section's real
    // index before it is used or recorded.
    section = numberOfSections() - 1;
  }
  auto& items = sections_[static_cast<size_t>(section)]->itemObjects;
  items.push_back(item);
  // Callers that build a section as a whole pass false, because the view asks for all items of a
  // new section anyway and a separate item insert would count them twice.
  if (observe_changes)
    observeModelUpdateAction(Action::kInsert, {section, static_cast<int64_t>(items.size()) - 1});
}

void KVTx_WDZCollectionViewModel::addItems(const std::vector<WDZContentObject>& items,
                                           int64_t section) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel addItems:toSection:]");
  for (const auto& item : items) addItem(item, section);
}

// Creates a section only when the model has none and the path is in section 0. Other missing
// sections are ignored, where addItem would append one. The item position is clamped: item 9 in a
// section of 2 is inserted, and recorded, at 2.
void KVTx_WDZCollectionViewModel::insertItem(const WDZContentObject& item,
                                             platform::uikit::IndexPath p) {
  if (item == nullptr) return;
  if (p.section == 0 && !validSection(0)) {
    // The new section's insert covers its first item.
    insertSectionModelObjectAtIndex(0);
    sections_[0]->itemObjects.push_back(item);
    return;
  }
  if (!validSection(p.section)) return;
  auto& items = sections_[static_cast<size_t>(p.section)]->itemObjects;
  const int64_t at = std::clamp<int64_t>(p.item, 0, static_cast<int64_t>(items.size()));
  items.insert(items.begin() + at, item);
  observeModelUpdateAction(Action::kInsert, {p.section, at});
}

void KVTx_WDZCollectionViewModel::insertSection(int64_t section,
                                                const std::vector<WDZContentObject>& items,
                                                const WDZContentObject& header,
                                                const WDZContentObject& footer) {
  auto slice =
      WDZTraceSlice("-[KVTx_WDZCollectionViewModel insertSection:withItems:header:footer:]");
  if (section < 0) return;
  insertSectionModelObjectAtIndex(section);
  // Finds the place the clamped insert used. With 2 sections and section 7, the insert went to 2,
  // the count is now 3, and min(7, 2) gives 2 again.
  const int64_t at = std::min(section, numberOfSections() - 1);
  // The insertion of the section is already recorded and covers its contents, so the items are
  // added without records of their own.
  for (const auto& item : items) addItem(item, at, false);
  if (header != nullptr) sections_[static_cast<size_t>(at)]->headerObject = header;
  if (footer != nullptr) sections_[static_cast<size_t>(at)]->footerObject = footer;
}

void KVTx_WDZCollectionViewModel::setHeader(const WDZContentObject& header, int64_t section) {
  if (header == nullptr) return;
  if (auto model = getOrAddModelObjectAtSection(section)) model->headerObject = header;
}

void KVTx_WDZCollectionViewModel::setFooter(const WDZContentObject& footer, int64_t section) {
  if (footer == nullptr) return;
  if (auto model = getOrAddModelObjectAtSection(section)) model->footerObject = footer;
}

void KVTx_WDZCollectionViewModel::removeItemAtIndexPath(platform::uikit::IndexPath p) {
  if (!hasItemAtIndexPath(p)) return;
  auto& items = sections_[static_cast<size_t>(p.section)]->itemObjects;
  items.erase(items.begin() + p.item);
  // Tested after the erase. When the last item goes and there is no header or footer, the section
  // goes with it, and one section deletion is recorded in place of the item's. Later sections then
  // move down by one.
  if (isSectionEmptyAtSection(p.section)) {
    removeModelObjectAtSection(p.section);
  } else {
    observeModelUpdateAction(Action::kDelete, p);
  }
}

// Each path should appear once. A repeated path removes the item that slid into the gap: {0,1}
// twice in [a, b, c] removes b and then c.
void KVTx_WDZCollectionViewModel::removeItemsAtIndexPaths(
    std::vector<platform::uikit::IndexPath> paths) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel removeItemsAtIndexPaths:]");
  std::sort(paths.begin(), paths.end());
  // From the last, so that earlier index paths keep their meaning.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) removeItemAtIndexPath(*it);
}

// Collects the paths before removing any, since the count shrinks as items go. A section with a
// header or footer stays; otherwise the last removal takes the section too.
void KVTx_WDZCollectionViewModel::removeAllItemsInSection(int64_t section) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel removeAllItemsInSection:]");
  std::vector<platform::uikit::IndexPath> paths;
  for (int64_t i = 0; i < numberOfItemsInSection(section); ++i) paths.push_back({section, i});
  removeItemsAtIndexPaths(std::move(paths));
}

void KVTx_WDZCollectionViewModel::removeHeaderInSection(int64_t section) {
  if (!validSection(section)) return;
  sections_[static_cast<size_t>(section)]->headerObject = nullptr;
  if (isSectionEmptyAtSection(section)) removeModelObjectAtSection(section);
}

void KVTx_WDZCollectionViewModel::removeFooterInSection(int64_t section) {
  if (!validSection(section)) return;
  sections_[static_cast<size_t>(section)]->footerObject = nullptr;
  if (isSectionEmptyAtSection(section)) removeModelObjectAtSection(section);
}

void KVTx_WDZCollectionViewModel::removeAllObjects() {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel removeAllObjects]");
  // Going from the last section down keeps the remaining numbers valid, and each recorded deletion
  // carries the number the section had at the start.
  for (int64_t s = numberOfSections() - 1; s >= 0; --s) removeModelObjectAtSection(s);
}

void KVTx_WDZCollectionViewModel::replaceItemAtIndexPath(platform::uikit::IndexPath p,
                                                         const WDZContentObject& item) {
  if (item == nullptr || !hasItemAtIndexPath(p)) return;
  sections_[static_cast<size_t>(p.section)]->itemObjects[static_cast<size_t>(p.item)] = item;
  observeModelUpdateAction(Action::kReload, p);
}

// The target is read after the removal, so it names the final position: moving {0,0} to {0,2} in
// [a, b, c] gives [b, c, a]. If the item was alone in a section without header or footer, that
// section is gone and later sections are one lower when the target is applied.
void KVTx_WDZCollectionViewModel::moveItemAtIndexPath(platform::uikit::IndexPath from,
                                                      platform::uikit::IndexPath to) {
  WDZContentObject item = itemAtIndexPath(from);
  if (item == nullptr) return;
  removeItemAtIndexPath(from);
  insertItem(item, to);
}

// Both items are fetched before either is written, or the second write would read back what the
// first had stored. If either path has no item, nothing changes.
void KVTx_WDZCollectionViewModel::exchangeItemAtIndexPath(platform::uikit::IndexPath a,
                                                          platform::uikit::IndexPath b) {
  WDZContentObject first = itemAtIndexPath(a);
  WDZContentObject second = itemAtIndexPath(b);
  if (first == nullptr || second == nullptr) return;
  replaceItemAtIndexPath(a, second);
  replaceItemAtIndexPath(b, first);
}

void KVTx_WDZCollectionViewModel::insertItems(
    const std::vector<WDZContentObject>& items,
    const std::vector<platform::uikit::IndexPath>& paths) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel insertItems:atIndexPaths:]");
  // Pairs items with paths up to the shorter list and ignores the rest. Each path is applied to
  // the model as the earlier inserts left it, so paths in ascending order end up at their stated
  // places.
  for (size_t i = 0; i < std::min(items.size(), paths.size()); ++i) insertItem(items[i], paths[i]);
}

// The header is taken out first, which may remove a section left empty, so the target number is
// applied to the sections that remain. The footer version below works the same way.
void KVTx_WDZCollectionViewModel::moveHeaderInSection(int64_t from, int64_t to) {
  WDZContentObject header = headerInSection(from);
  if (header == nullptr) return;
  removeHeaderInSection(from);
  setHeader(header, to);
}

void KVTx_WDZCollectionViewModel::moveFooterInSection(int64_t from, int64_t to) {
  WDZContentObject footer = footerInSection(from);
  if (footer == nullptr) return;
  removeFooterInSection(from);
  setFooter(footer, to);
}

// Either side may be null, in which case the header simply changes section. Neither section is
// removed, even if it ends up empty, and both are recorded as whole-section reloads because
// headers have no index path of their own.
void KVTx_WDZCollectionViewModel::exchangeHeaderInSection(int64_t a, int64_t b) {
  if (!validSection(a) || !validSection(b)) return;
  std::swap(sections_[static_cast<size_t>(a)]->headerObject,
            sections_[static_cast<size_t>(b)]->headerObject);
  observeModelUpdateAction(Action::kReload, {a, kNotFound});
  observeModelUpdateAction(Action::kReload, {b, kNotFound});
}

void KVTx_WDZCollectionViewModel::exchangeFooterInSection(int64_t a, int64_t b) {
  if (!validSection(a) || !validSection(b)) return;
  std::swap(sections_[static_cast<size_t>(a)]->footerObject,
            sections_[static_cast<size_t>(b)]->footerObject);
  observeModelUpdateAction(Action::kReload, {a, kNotFound});
  observeModelUpdateAction(Action::kReload, {b, kNotFound});
}

std::vector<WDZContentObject> KVTx_WDZCollectionViewModel::itemsAtIndexPaths(
    const std::vector<platform::uikit::IndexPath>& paths) const {
  std::vector<WDZContentObject> items;
  items.reserve(paths.size());
  for (const auto& p : paths) {
    // Callers must pass only paths that have an item. Where DCHECK is inactive, a missing item
    // leaves a null in its slot, so the result still lines up with the paths.
    DCHECK(hasItemAtIndexPath(p)) << "no item at " << p.section << "." << p.item;
    items.push_back(itemAtIndexPath(p));
  }
  return items;
}

std::vector<WDZContentObject> KVTx_WDZCollectionViewModel::itemsInSection(int64_t section) const {
  auto model = modelObjectAtSection(section);
  return model != nullptr ? model->itemObjects : std::vector<WDZContentObject>{};
}

WDZContentObject KVTx_WDZCollectionViewModel::firstItemInSection(int64_t section) const {
  return itemAtIndexPath({section, 0});
}

WDZContentObject KVTx_WDZCollectionViewModel::lastItemInSection(int64_t section) const {
  // An empty or missing section has a count of 0, giving item -1, which the bounds check in
  // itemAtIndexPath turns into null.
  return itemAtIndexPath({section, numberOfItemsInSection(section) - 1});
}

int64_t KVTx_WDZCollectionViewModel::sectionForHeader(const WDZContentObject& header) const {
  // Without this test a null header would match the first section that has none.
  if (header == nullptr) return kNotFound;
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (sections_[s]->headerObject == header) return static_cast<int64_t>(s);
  }
  return kNotFound;
}

int64_t KVTx_WDZCollectionViewModel::sectionForFooter(const WDZContentObject& footer) const {
  if (footer == nullptr) return kNotFound;
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (sections_[s]->footerObject == footer) return static_cast<int64_t>(s);
  }
  return kNotFound;
}

WDZContentObject KVTx_WDZCollectionViewModel::itemAtIndexPath(platform::uikit::IndexPath p) const {
  if (!hasItemAtIndexPath(p)) return nullptr;
  return sections_[static_cast<size_t>(p.section)]->itemObjects[static_cast<size_t>(p.item)];
}

WDZContentObject KVTx_WDZCollectionViewModel::headerInSection(int64_t section) const {
  auto model = modelObjectAtSection(section);
  return model != nullptr ? model->headerObject : nullptr;
}

WDZContentObject KVTx_WDZCollectionViewModel::footerInSection(int64_t section) const {
  auto model = modelObjectAtSection(section);
  return model != nullptr ? model->footerObject : nullptr;
}

// Needs no separate section check, because a missing section counts 0 items and every item index
// then fails.
bool KVTx_WDZCollectionViewModel::hasItemAtIndexPath(platform::uikit::IndexPath p) const {
  return p.item >= 0 && p.item < numberOfItemsInSection(p.section);
}

bool KVTx_WDZCollectionViewModel::hasItemInSection(int64_t section) const {
  return numberOfItemsInSection(section) > 0;
}

bool KVTx_WDZCollectionViewModel::hasHeaderInSection(int64_t section) const {
  return headerInSection(section) != nullptr;
}

bool KVTx_WDZCollectionViewModel::hasFooterInSection(int64_t section) const {
  return footerInSection(section) != nullptr;
}

// Searches in section order and then item order, so an item that appears twice is reported at its
// first place.
std::optional<platform::uikit::IndexPath>
KVTx_WDZCollectionViewModel::indexPathForItem(const WDZContentObject& item) const {
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    const auto& items = sections_[static_cast<size_t>(s)]->itemObjects;
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end()) return platform::uikit::IndexPath{s, it - items.begin()};
  }
  return std::nullopt;
}

int64_t KVTx_WDZCollectionViewModel::numberOfItemsInSection(int64_t section) const {
  auto model = modelObjectAtSection(section);
  return model != nullptr ? static_cast<int64_t>(model->itemObjects.size()) : 0;
}

std::vector<platform::uikit::IndexPath> KVTx_WDZCollectionViewModel::allIndexPaths() const {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel allIndexPaths]");
  std::vector<platform::uikit::IndexPath> paths;
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    for (int64_t i = 0; i < numberOfItemsInSection(s); ++i) paths.push_back({s, i});
  }
  return paths;
}

// A section with a header or footer makes any path in it valid, whatever the item index. In a
// section with only a header, {0,5} is valid here although hasItemAtIndexPath says no.
bool KVTx_WDZCollectionViewModel::isValidIndexPath(platform::uikit::IndexPath p) const {
  return hasItemAtIndexPath(p) || hasHeaderInSection(p.section) || hasFooterInSection(p.section);
}

int64_t KVTx_WDZCollectionViewModel::numberOfSectionsInCollectionView(CollectionView&) {
  return numberOfSections();
}

int64_t KVTx_WDZCollectionViewModel::numberOfItemsInSection(CollectionView&, int64_t section) {
  return static_cast<const KVTx_WDZCollectionViewModel&>(*this).numberOfItemsInSection(section);
}

// Joins the cell class and the view class it will show: "CellA" with a "TextViewClass" object
// gives "CellA.TextView". Objects shown by the same view class thus share recycled cells, while
// different views never land in the same pool.
std::string KVTx_WDZCollectionViewModel::reuseIdentifier(const WDZCellClass& cell_class,
                                                         const KVTx_TQFContentViewObject& object) {
  return cell_class.name + "." + ViewClassName(object.contentViewClass());
}

// The delegate's answer is returned by reference after the lock on the delegate is released, so
// the cell class it points to must outlive this call. A null answer means no preference and
// selects the default.
const WDZCellClass& KVTx_WDZCollectionViewModel::cellClassForContentViewObject(
    WDZCollectionView& view, const KVTx_TQFContentViewObject& object) {
  if (auto delegate = delegate_.lock()) {
    if (const WDZCellClass* answer = delegate->cellClassForContentViewObject(view, object)) {
      return *answer;
    }
  }
  return WDZDefaultCellClass();
}

std::shared_ptr<CollectionViewCell>
KVTx_WDZCollectionViewModel::cellForItemAtIndexPath(CollectionView& view,
                                                    platform::uikit::IndexPath p) {
  auto slice =
      WDZTraceSlice("-[KVTx_WDZCollectionViewModel collectionView:cellForItemAtIndexPath:]");
  WDZContentObject item = itemAtIndexPath(p);
  WDZCollectionView* kit = Kit(view);
  if (item == nullptr) return nullptr;
  const WDZCellClass& cell_class =
      kit != nullptr ? cellClassForContentViewObject(*kit, *item) : WDZDefaultCellClass();
  const std::string identifier = reuseIdentifier(cell_class, *item);
  // Registered on every request, just before the dequeue, because the identifier depends on the
  // item and is not known earlier. The factory is copied into the lambda, so the registration does
  // not hold on to the cell_class reference.
  view.registerClass(
      [make = cell_class.make](const platform::coregraphics::Rect& frame) {
        return std::static_pointer_cast<CollectionReusableView>(make(frame));
      },
      identifier);
  // A cell class whose views are not KVTx_WDZCollectionViewCell fails this cast, and the request
  // then returns null.
  auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
      view.dequeueReusableCell(identifier, p));
  if (cell == nullptr) return nullptr;
  if (kit != nullptr) {
    cell->setAllowsCellInteractionsWhileEditing(kit->allowsCellInteractionsWhileEditing());
  }
  cell->updateCellWithObject(item);
  // Called last, so the delegate sees a cell already filled with its object and can adjust it
  // without being overwritten.
  if (auto delegate = delegate_.lock(); delegate != nullptr && kit != nullptr) {
    delegate->didConfigureCell(*kit, *cell, p);
  }
  return cell;
}

std::shared_ptr<CollectionReusableView>
KVTx_WDZCollectionViewModel::viewForSupplementaryElementOfKind(CollectionView& view,
                                                               const std::string& kind,
                                                               platform::uikit::IndexPath p) {
  auto slice = WDZTraceSlice("-[KVTx_WDZCollectionViewModel "
                             "collectionView:viewForSupplementaryElementOfKind:atIndexPath:]");
  WDZCollectionView* kit = Kit(view);
  WDZContentObject object;
  if (kind == platform::uikit::kCollectionElementKindSectionHeader)
    object = headerInSection(p.section);
  if (kind == platform::uikit::kCollectionElementKindSectionFooter)
    object = footerInSection(p.section);
  std::shared_ptr<CollectionReusableView> result;
  if (object != nullptr) {
    const WDZCellClass& cell_class =
        kit != nullptr ? cellClassForContentViewObject(*kit, *object) : WDZDefaultCellClass();
    const KVTx_TQFContentViewObject& shown = *object;
    // Uses the class of the object itself, where cells use its view class, so two object classes
    // with the same view do not share recycled headers or footers.
    const std::string identifier = cell_class.name + "." + ClassName(typeid(shown));
    view.registerClassForSupplementaryViewOfKind(
        [make = cell_class.make](const platform::coregraphics::Rect& frame) {
          return std::static_pointer_cast<CollectionReusableView>(make(frame));
        },
        kind, identifier);
    auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
        view.dequeueReusableSupplementaryView(kind, identifier, p));
    if (cell != nullptr) cell->updateCellWithObject(object);
    result = cell;
  } else {
    // Reached when the section has no object for this kind, or the kind is neither header nor
    // footer. The kind string doubles as the reuse identifier, so a view must be registered under
    // it.
    result = view.dequeueReusableSupplementaryView(kind, kind, p);
    auto bar = std::dynamic_pointer_cast<KVTx_WDZCollectionViewInfoBar>(result);
    // This is the collection view's own delegate, not delegate_. The bar is used only if that
    // delegate also implements the info bar interface, and it gets its kind before the delegate is
    // asked to update it.
    auto delegate =
        kit != nullptr
            ? std::dynamic_pointer_cast<KVTx_WDZCollectionViewInfoBarDelegate>(kit->delegate())
            : nullptr;
    if (bar != nullptr && delegate != nullptr) {
      bar->setKind(kind);
      bar->setDelegate(delegate);
      delegate->updateControllerWithInfoBar(*bar);
    }
  }
  if (auto delegate = delegate_.lock();
      delegate != nullptr && result != nullptr && kit != nullptr) {
    delegate->didConfigureSupplementaryView(*kit, *result, kind, p);
  }
  return result;
}

// The view's flag can only forbid. With editing allowed, the delegate may refuse, and no delegate
// or no answer means yes. The selecting, moving and item-swiping questions build on this one, so a
// refusal here blocks them too.
bool KVTx_WDZCollectionViewModel::canEditItem(WDZCollectionView& view,
                                              platform::uikit::IndexPath p) {
  if (!view.allowsEditing()) return false;
  auto delegate = delegate_.lock();
  return delegate != nullptr ? delegate->canEditItem(view, p).value_or(true) : true;
}

bool KVTx_WDZCollectionViewModel::canSelectItemDuringEditing(WDZCollectionView& view,
                                                             platform::uikit::IndexPath p) {
  if (!view.allowsEditing() || !canEditItem(view, p)) return false;
  auto delegate = delegate_.lock();
  return delegate != nullptr ? delegate->canSelectItemDuringEditing(view, p).value_or(true) : true;
}

bool KVTx_WDZCollectionViewModel::canMoveItem(WDZCollectionView& view,
                                              platform::uikit::IndexPath p) {
  if (!view.allowsEditing() || !view.allowsReordering() || !canEditItem(view, p)) return false;
  auto delegate = delegate_.lock();
  return delegate != nullptr ? delegate->canMoveItem(view, p).value_or(true) : true;
}

bool KVTx_WDZCollectionViewModel::canMoveItemTo(WDZCollectionView& view,
                                                platform::uikit::IndexPath from,
                                                platform::uikit::IndexPath to) {
  // Both ends must be movable on their own, so an item that is pinned in place also cannot be
  // displaced by another. Only then is the delegate asked about the pair.
  if (!canMoveItem(view, from) || !canMoveItem(view, to)) return false;
  auto delegate = delegate_.lock();
  return delegate != nullptr ? delegate->canMoveItemTo(view, from, to).value_or(true) : true;
}

bool KVTx_WDZCollectionViewModel::shouldExchangeItemDuringMove(WDZCollectionView& view,
                                                               platform::uikit::IndexPath from,
                                                               platform::uikit::IndexPath to) {
  // Unlike the questions above, the default is no: without an answer a drag moves the item instead
  // of exchanging two.
  auto delegate = delegate_.lock();
  return delegate != nullptr
             ? delegate->shouldExchangeItemDuringMove(view, from, to).value_or(false)
             : false;
}

void KVTx_WDZCollectionViewModel::willMoveItem(WDZCollectionView& view,
                                               platform::uikit::IndexPath from,
                                               platform::uikit::IndexPath to) {
  // The model changes before the delegate hears of it, so a lookup from the delegate at either
  // path already sees the new order. willExchangeItem keeps the same sequence.
  moveItemAtIndexPath(from, to);
  if (auto delegate = delegate_.lock()) delegate->willMoveItem(view, from, to);
}

void KVTx_WDZCollectionViewModel::willExchangeItem(WDZCollectionView& view,
                                                   platform::uikit::IndexPath a,
                                                   platform::uikit::IndexPath b) {
  exchangeItemAtIndexPath(a, b);
  if (auto delegate = delegate_.lock()) delegate->willExchangeItem(view, a, b);
}

bool KVTx_WDZCollectionViewModel::canSwipeToDismissItem(WDZCollectionView& view,
                                                        platform::uikit::IndexPath p) {
  if (!canSelectItemDuringEditing(view, p)) return false;
  auto delegate = delegate_.lock();
  return delegate != nullptr ? delegate->canSwipeToDismissItem(view, p).value_or(true) : true;
}

bool KVTx_WDZCollectionViewModel::canSwipeToDismissSection(WDZCollectionView& view,
                                                           int64_t section) {
  auto delegate = delegate_.lock();
  // With the flag off the delegate is not asked and the result is false. With it on, the
  // delegate's answer wins if it gives one.
  if (view.allowsSwipeToDismissSection() && delegate != nullptr) {
    if (auto answer = delegate->canSwipeToDismissSection(view, section)) return *answer;
  }
  return view.allowsSwipeToDismissSection();
}

void KVTx_WDZCollectionViewModel::didEndSwipeToDismissItem(WDZCollectionView& view,
                                                           platform::uikit::IndexPath p) {
  std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> weak = delegate_;
  auto* kit = &view;
  // The update lambda may capture by reference because it runs inside this call. The completion
  // holds the delegate weakly, so a delegate released in the meantime is skipped. The path it
  // receives is where the item used to be; another item may now be there.
  performBatchUpdates([&] { removeItemAtIndexPath(p); }, view,
                      [weak, kit, p](bool) {
                        if (auto delegate = weak.lock())
                          delegate->didEndSwipeToDismissItem(*kit, p);
                      });
}

void KVTx_WDZCollectionViewModel::didEndSwipeToDismissSection(WDZCollectionView& view,
                                                              int64_t section) {
  std::weak_ptr<KVTx_WDZCollectionViewModelDelegate> weak = delegate_;
  auto* kit = &view;
  performBatchUpdates([&] { removeModelObjectAtSection(section); }, view,
                      [weak, kit, section](bool) {
                        if (auto delegate = weak.lock()) {
                          delegate->didEndSwipeToDismissSection(*kit, section);
                        }
                      });
}

// Notices the model only passes on.
#define WDZ_FORWARD(name, params, args)                                                            \
  void KVTx_WDZCollectionViewModel::name params {                                                  \
    if (auto delegate = delegate_.lock()) delegate->name args;                                     \
  }
// Each line defines a method that calls the delegate method of the same name, or does nothing if
// the delegate is gone. didMoveItem belongs here because willMoveItem has already changed the
// model. The parentheses keep each parameter list a single macro argument despite its commas.
WDZ_FORWARD(collectionViewWillBeginEditing, (WDZCollectionView & view), (view))
WDZ_FORWARD(collectionViewDidBeginEditing, (WDZCollectionView & view), (view))
WDZ_FORWARD(collectionViewWillEndEditing, (WDZCollectionView & view), (view))
WDZ_FORWARD(collectionViewDidEndEditing, (WDZCollectionView & view), (view))
WDZ_FORWARD(didMoveItem,
            (WDZCollectionView & view, platform::uikit::IndexPath from,
             platform::uikit::IndexPath to),
            (view, from, to))
WDZ_FORWARD(willBeginDraggingItem, (WDZCollectionView & view, platform::uikit::IndexPath p),
            (view, p))
WDZ_FORWARD(didEndDraggingItem, (WDZCollectionView & view, platform::uikit::IndexPath p), (view, p))
WDZ_FORWARD(willDeleteItems,
            (WDZCollectionView & view, const std::vector<platform::uikit::IndexPath>& paths),
            (view, paths))
WDZ_FORWARD(didDeleteItems,
            (WDZCollectionView & view, const std::vector<platform::uikit::IndexPath>& paths),
            (view, paths))
WDZ_FORWARD(willBeginSwipeToDismissItem, (WDZCollectionView & view, platform::uikit::IndexPath p),
            (view, p))
WDZ_FORWARD(didCancelSwipeToDismissItem, (WDZCollectionView & view, platform::uikit::IndexPath p),
            (view, p))
WDZ_FORWARD(willBeginSwipeToDismissSection, (WDZCollectionView & view, int64_t section),
            (view, section))
WDZ_FORWARD(didCancelSwipeToDismissSection, (WDZCollectionView & view, int64_t section),
            (view, section))
#undef WDZ_FORWARD

void KVTx_WDZCollectionViewModel::observeModelUpdateAction(Action action,
                                                           platform::uikit::IndexPath p) {
  // Outside a batch nobody would read the sets, so nothing is recorded. Within one, an item of
  // kNotFound marks a change to a whole section and selects the section sets. Being sets, they
  // hold a repeated change once.
  if (!observing_) return;
  if (p.item == kNotFound) {
    switch (action) {
    case Action::kReload:
      reloaded_sections_.insert(p.section);
      break;
    case Action::kDelete:
      deleted_sections_.insert(p.section);
      updateObservationsInSection(p.section, true);
      break;
    case Action::kInsert:
      inserted_sections_.insert(p.section);
      updateObservationsInSection(p.section, false);
      break;
    }
    return;
  }
  switch (action) {
  case Action::kInsert:
    inserted_.insert(p);
    break;
  case Action::kDelete:
    deleted_.insert(p);
    break;
  case Action::kReload:
    reloaded_.insert(p);
    break;
  }
}

// Keeps item deletions from being reported along with the deletion of their section. Emptying a
// bare two-item section 1 from the end records {1,1}; removing {1,0} then drops the section, so
// {1,1} is parked in dismissed_deleted_ and the view hears only of section 1. Inserting a section
// at that number moves the parked deletions back.
void KVTx_WDZCollectionViewModel::updateObservationsInSection(int64_t section, bool deletion) {
  std::set<platform::uikit::IndexPath>& from = deletion ? deleted_ : dismissed_deleted_;
  std::set<platform::uikit::IndexPath>& to = deletion ? dismissed_deleted_ : deleted_;
  for (auto it = from.begin(); it != from.end();) {
    if (it->section == section) {
      to.insert(*it);
      // erase returns the next element, which keeps the loop valid while entries are removed.
      it = from.erase(it);
    } else {
      ++it;
    }
  }
}

// Runs the edits, then tells the view what they changed. Batches must not be nested: starting one
// clears the sets that the outer one is still filling. A null updates function gives a batch
// without changes.
void KVTx_WDZCollectionViewModel::performBatchUpdates(const std::function<void()>& updates,
                                                      CollectionView& view,
                                                      std::function<void(bool)> completion) {
  auto slice = WDZTraceSlice(
      "-[KVTx_WDZCollectionViewModel performBatchUpdates:withCollectionView:completion:]");
  observing_ = true;
  deleted_.clear(), dismissed_deleted_.clear(), inserted_.clear(), reloaded_.clear();
  deleted_sections_.clear(), inserted_sections_.clear(), reloaded_sections_.clear();
  auto context = VXNCaptureTraceContext(kBatchMark);
  // The collection view completes the batch before returning, so the model outlives it.
  view.performBatchUpdates(
      [&] {
        // The edits must run first, since they fill the sets passed on below, and inside the
        // block, so that the view can compare its counts from before with those after the batch.
        if (updates) updates();
        view.reloadSections(reloaded_sections_);
        view.deleteSections(deleted_sections_);
        view.insertSections(inserted_sections_);
        view.reloadItemsAtIndexPaths({reloaded_.begin(), reloaded_.end()});
        view.deleteItemsAtIndexPaths({deleted_.begin(), deleted_.end()});
        view.insertItemsAtIndexPaths({inserted_.begin(), inserted_.end()});
      },
      [this, context, completion = std::move(completion)](bool finished) {
        auto completion_slice =
            VXNInstallTraceContext(std::string(kBatchMark) + "-completion", context, nullptr);
        // Recording stops and the sets are emptied before the caller's completion runs, so that
        // completion can edit the model without leaving records, or start a new batch of its own.
        observing_ = false;
        deleted_.clear(), dismissed_deleted_.clear(), inserted_.clear(), reloaded_.clear();
        deleted_sections_.clear(), inserted_sections_.clear(), reloaded_sections_.clear();
        if (completion) completion(finished);
      });
}
