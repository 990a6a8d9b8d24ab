#pragma once

// A small table view: one section of rows stacked top to bottom in a scroll view, each row a
// cell the data source hands out (cells of rows scrolled out of view are kept for reuse by
// identifier). One row at a time may be selected; a tap the gesture layer recognises on a row
// selects it and tells the delegate. Moving the content offset tells the delegate it scrolled.
//
// Thread safety: main thread only.

#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::uikit {

class TableView;

class TableViewCell : public View {
 public:
  TableViewCell(const Rect& frame, std::string reuseIdentifier);
  const std::string& reuseIdentifier() const { return reuse_identifier_; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  // Shown behind the content while selected; null: none.
  const std::shared_ptr<View>& selectedBackgroundView() const { return selected_background_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);
  void layoutSubviews() override;

 private:
  std::string reuse_identifier_;
  std::shared_ptr<View> selected_background_;
  bool selected_ = false;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int64_t tableViewNumberOfRows(TableView& table) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRow(TableView& table, int64_t row) = 0;
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual double tableViewHeightForRow(TableView& table, int64_t row) = 0;
  virtual void tableViewDidSelectRow(TableView& table, int64_t row) {
    (void)table;
    (void)row;
  }
  virtual void scrollViewDidScroll(TableView& table) { (void)table; }
};

enum class TableViewScrollPosition { kNone, kTop, kMiddle, kBottom };

class TableView : public ScrollView {
 public:
  static std::shared_ptr<TableView> initWithFrame(const Rect& frame);
  explicit TableView(const Rect& frame);

  void setDataSource(std::weak_ptr<TableViewDataSource> source) {
    data_source_ = std::move(source);
  }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }

  // Asks the data source again; the selection is kept while its row still exists.
  void reloadData();
  int64_t numberOfRows() const { return static_cast<int64_t>(row_tops_.size()); }
  // Empty for a row outside the table.
  Rect rectForRow(int64_t row) const;
  // The row whose rectangle holds the point (content coordinates); none when no row does.
  std::optional<int64_t> rowAtPoint(Point point) const;
  // The cell shown for the row; null when it is out of view.
  std::shared_ptr<TableViewCell> cellForRow(int64_t row) const;
  std::vector<int64_t> visibleRows() const;
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

  std::optional<int64_t> selectedRow() const { return selected_; }
  // A row outside the table clears the selection.
  void selectRow(int64_t row, bool animated, TableViewScrollPosition position);
  void scrollToRow(int64_t row, TableViewScrollPosition position, bool animated);
  // Kept within the content; tells the delegate.
  void setContentOffset(Point offset);

  void layoutSubviews() override;

 private:
  void loadRowsIfNeeded();
  void tapped(Point location);

  std::weak_ptr<TableViewDataSource> data_source_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::vector<double> row_tops_;
  std::vector<double> row_heights_;
  std::map<int64_t, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
  std::optional<int64_t> selected_;
  bool loaded_ = false;
  bool bounces_ = true;
};

}  // namespace platform::uikit
