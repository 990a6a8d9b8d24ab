/*
 * Turns a data source's row count and a delegate's row heights into a running list of row tops,
 * and keeps cells only for rows in view. reloadData measures the rows; layoutSubviews then
 * fetches, places and retires cells by those measurements, and retired cells wait in a pool until
 * they are dequeued. The selection belongs to the table and is copied onto cells, so it survives
 * while its row is scrolled away.
 */
#include "platform/uikit/table_view.h"

#include "platform/uikit/gesture_tap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::uikit {

TableViewCell::TableViewCell(const Rect& frame, std::string reuseIdentifier)
    : View(frame), reuse_identifier_(std::move(reuseIdentifier)) {}

void TableViewCell::setSelected(bool selected) {
  selected_ = selected;
  if (selected_background_ != nullptr) selected_background_->setHidden(!selected);
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selected_background_ != nullptr) selected_background_->removeFromSuperview();
  selected_background_ = std::move(view);
  if (selected_background_ == nullptr) return;
  selected_background_->setHidden(!selected_);
  insertSubviewAtIndex(selected_background_, 0);
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  if (selected_background_ != nullptr) selected_background_->setFrame({{0, 0}, bounds().size});
}

std::shared_ptr<TableView> TableView::initWithFrame(const Rect& frame) {
  auto table = std::make_shared<TableView>(frame);
  // The handler holds the table weakly, so it does not keep the table alive, and a tap after the
  // table is gone does nothing.
  std::weak_ptr<TableView> weak = table;
  table->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
        if (auto self = weak.lock()) self->tapped(tap.locationInView(self.get()));
      }));
  table->setClipsToBounds(true);
  return table;
}

TableView::TableView(const Rect& frame) : ScrollView(frame) {}

void TableView::reloadData() {
  // Set before the data source and delegate are called, so that a selectRow or scrollToRow from
  // one of them does not start a second reload.
  loaded_ = true;
  for (auto& [row, cell] : visible_) {
    cell->removeFromSuperview();
    reusable_[cell->reuseIdentifier()].push_back(cell);
  }
  visible_.clear();
  row_tops_.clear();
  row_heights_.clear();
  auto source = data_source_.lock();
  auto delegate = delegate_.lock();
  const int64_t rows =
      source != nullptr ? std::max<int64_t>(0, source->tableViewNumberOfRows(*this)) : 0;
  double top = 0;
  for (int64_t row = 0; row < rows; ++row) {
    double height = delegate != nullptr ? delegate->tableViewHeightForRow(*this, row) : 44;
    // Negative, infinite and NaN heights become 0, which keeps row_tops_ in ascending order for
    // the binary search in rowAtPoint.
    if (!std::isfinite(height) || height < 0) height = 0;
    row_tops_.push_back(top);
    row_heights_.push_back(height);
    top += height;
  }
  setContentSize({bounds().size.width, top});
  if (selected_ && *selected_ >= rows) selected_.reset();
  setNeedsLayout();
}

void TableView::loadRowsIfNeeded() {
  if (!loaded_) reloadData();
}

Rect TableView::rectForRow(int64_t row) const {
  if (row < 0 || row >= numberOfRows()) return {};
  const auto index = static_cast<size_t>(row);
  return {{0, row_tops_[index]}, {bounds().size.width, row_heights_[index]}};
}

std::optional<int64_t> TableView::rowAtPoint(Point point) const {
  if (row_tops_.empty() || !std::isfinite(point.y)) return std::nullopt;
  // Finds the first top greater than y and steps back one row. With three rows of 44 the tops are
  // 0, 44 and 88: y = 44 gives row 1, while y = 132 gives row 2 and is then turned away below, as
  // that row ends at 132. A row of height 0 is never returned.
  const auto after = std::upper_bound(row_tops_.begin(), row_tops_.end(), point.y);
  if (after == row_tops_.begin()) return std::nullopt;
  const auto row = static_cast<int64_t>(after - row_tops_.begin()) - 1;
  const auto index = static_cast<size_t>(row);
  if (point.y >= row_tops_[index] + row_heights_[index]) return std::nullopt;
  return row;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(int64_t row) const {
  const auto found = visible_.find(row);
  return found != visible_.end() ? found->second : nullptr;
}

std::vector<int64_t> TableView::visibleRows() const {
  std::vector<int64_t> rows;
  for (const auto& [row, cell] : visible_) rows.push_back(row);
  return rows;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto found = reusable_.find(identifier);
  if (found == reusable_.end() || found->second.empty()) return nullptr;
  auto cell = std::move(found->second.back());
  found->second.pop_back();
  return cell;
}

void TableView::selectRow(int64_t row, bool animated, TableViewScrollPosition position) {
  loadRowsIfNeeded();
  if (selected_) {
    if (auto cell = cellForRow(*selected_)) cell->setSelected(false);
  }
  if (row < 0 || row >= numberOfRows()) {
    selected_.reset();
    return;
  }
  selected_ = row;
  if (auto cell = cellForRow(row)) cell->setSelected(true);
  if (position != TableViewScrollPosition::kNone) scrollToRow(row, position, animated);
}

void TableView::scrollToRow(int64_t row, TableViewScrollPosition position, bool) {
  loadRowsIfNeeded();
  if (row < 0 || row >= numberOfRows()) return;
  const Rect rect = rectForRow(row);
  const double height = bounds().size.height;
  double y = contentOffset().y;
  // For a view 200 high and a row at 440 with height 44, kTop gives 440, kMiddle 440 + 22 - 100 =
  // 362 and kBottom 484 - 200 = 284. setContentOffset clamps the result.
  switch (position) {
  case TableViewScrollPosition::kTop:
    y = rect.origin.y;
    break;
  case TableViewScrollPosition::kMiddle:
    y = rect.origin.y + rect.size.height / 2 - height / 2;
    break;
  case TableViewScrollPosition::kBottom:
    y = rect.origin.y + rect.size.height - height;
    break;
  case TableViewScrollPosition::kNone:
    // A row already in full view leaves y alone. The second test sees the y set by the first, so a
    // row taller than the view ends up aligned at its bottom.
    if (rect.origin.y < y) y = rect.origin.y;
    if (rect.origin.y + rect.size.height > y + height)
      y = rect.origin.y + rect.size.height - height;
    break;
  }
  setContentOffset({contentOffset().x, y});
}

void TableView::setContentOffset(Point offset) {
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
  const double limit = std::max(0.0, contentSize().height - bounds().size.height);
  offset.y = std::clamp(offset.y, 0.0, limit);
  ScrollView::setContentOffset(offset);
  setNeedsLayout();
  // Layout runs before the delegate hears of the scroll, so visibleRows and cellForRow already
  // match the new offset.
  layoutIfNeeded();
  if (auto delegate = delegate_.lock()) delegate->scrollViewDidScroll(*this);
}

void TableView::layoutSubviews() {
  loadRowsIfNeeded();
  const Rect shown = bounds();
  std::map<int64_t, std::shared_ptr<TableViewCell>> keep;
  auto source = data_source_.lock();
  // An offset above the content starts at the top; one past the last row gives numberOfRows(), so
  // the loop keeps nothing and the shown cells are retired.
  const int64_t first = rowAtPoint({0, std::max(0.0, shown.origin.y)}).value_or(numberOfRows());
  for (int64_t row = first; row < numberOfRows(); ++row) {
    const Rect rect = rectForRow(row);
    if (rect.origin.y >= shown.origin.y + shown.size.height) break;
    auto cell = cellForRow(row);
    if (cell == nullptr && source != nullptr) cell = source->tableViewCellForRow(*this, row);
    if (cell == nullptr) continue;
    // Taken out as it is kept, so that what remains in visible_ after the loop is just the cells
    // to retire.
    visible_.erase(row);
    if (cell->superview().get() != this) addSubview(cell);
    cell->setFrame(rect);
    // Set on each pass because a reused cell may still carry the state of its earlier row.
    cell->setSelected(selected_ == row);
    keep[row] = cell;
  }
  for (auto& [row, cell] : visible_) {
    cell->removeFromSuperview();
    reusable_[cell->reuseIdentifier()].push_back(cell);
  }
  visible_ = std::move(keep);
}

void TableView::tapped(Point location) {
  const auto row = rowAtPoint(location);
  if (!row) return;
  // The selection changes first, so the delegate already sees the tapped row in selectedRow.
  selectRow(*row, false, TableViewScrollPosition::kNone);
  if (auto delegate = delegate_.lock()) delegate->tableViewDidSelectRow(*this, *row);
}

}  // namespace platform::uikit
