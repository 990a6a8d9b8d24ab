#pragma once

// The lazy range behind StrSplit: a splitter holds the text, the delimiter and the predicate,
// and its iterator asks the delimiter for one piece at a time.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace strings_internal {

// Accepts anything a string_view can be made from, so that StrSplit needs one overload for
// views, C strings and lvalue strings alike.
class ConvertibleToStringView {
 public:
  ConvertibleToStringView(const char* s) : value_(s) {}
  ConvertibleToStringView(char* s) : value_(s) {}
  ConvertibleToStringView(string_view s) : value_(s) {}
  ConvertibleToStringView(std::string_view s) : value_(s) {}
  ConvertibleToStringView(const std::string& s) : value_(s) {}
  // Temporaries are taken by the std::string overloads of StrSplit, which keep a copy.
  ConvertibleToStringView(std::string&& s) = delete;

  string_view value() const { return value_; }

 private:
  string_view value_;
};

template <typename Splitter>
class SplitIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  enum State { kInitState, kLastState, kEndState };

  SplitIterator(State state, const Splitter* splitter)
      : pos_(0), state_(state), splitter_(splitter), delimiter_(splitter->delimiter()),
        predicate_(splitter->predicate()) {
    // A view with a null pointer has no pieces at all, not even an empty one.
    if (splitter_->text().data() == nullptr) {
      state_ = kEndState;
      pos_ = splitter_->text().size();
      return;
    }
    if (state_ == kEndState) {
      pos_ = splitter_->text().size();
    } else {
      ++(*this);
    }
  }

  bool at_end() const { return state_ == kEndState; }

  reference operator*() const { return curr_; }
  pointer operator->() const { return &curr_; }

  SplitIterator& operator++() {
    do {
      if (state_ == kLastState) {
        state_ = kEndState;
        return *this;
      }
      const string_view text = splitter_->text();
      const string_view d = delimiter_.Find(text, pos_);
      if (d.data() == text.data() + text.size()) state_ = kLastState;
      curr_ = text.substr(pos_, static_cast<size_t>(d.data() - (text.data() + pos_)));
      pos_ += curr_.size() + d.size();
    } while (!predicate_(curr_));
    return *this;
  }

  SplitIterator operator++(int) {
    SplitIterator old(*this);
    ++(*this);
    return old;
  }

  friend bool operator==(const SplitIterator& a, const SplitIterator& b) {
    return a.state_ == kEndState && b.state_ == kEndState && a.pos_ == b.pos_;
  }

 private:
  size_t pos_;
  State state_;
  string_view curr_;
  const Splitter* splitter_;
  typename Splitter::DelimiterType delimiter_;
  typename Splitter::PredicateType predicate_;
};

// StringType is string_view when the splitter views the caller's text, std::string when it
// owns a moved-in copy.
template <typename Delimiter, typename Predicate, typename StringType>
class Splitter {
 public:
  using DelimiterType = Delimiter;
  using PredicateType = Predicate;
  using const_iterator = SplitIterator<Splitter>;
  using value_type = string_view;

  Splitter(StringType input_text, Delimiter d, Predicate p)
      : text_(std::move(input_text)), delimiter_(std::move(d)), predicate_(std::move(p)) {}

  string_view text() const { return text_; }
  const Delimiter& delimiter() const { return delimiter_; }
  const Predicate& predicate() const { return predicate_; }

  const_iterator begin() const { return {const_iterator::kInitState, this}; }
  const_iterator end() const { return {const_iterator::kEndState, this}; }

  // All kept pieces, as views into the text.
  operator std::vector<string_view>() const { return ConvertToContainer<string_view>(); }

  // All kept pieces, copied.
  operator std::vector<std::string>() const { return ConvertToContainer<std::string>(); }

  // The first two pieces; empty views where there are fewer.
  template <typename First, typename Second>
  operator std::pair<First, Second>() const {
    return ConvertToPair<First, Second>();
  }

 private:
  template <typename T>
  std::vector<T> ConvertToContainer() const {
    // Pieces are gathered in small batches on the stack so that the vector grows once per
    // batch instead of once per piece.
    std::vector<T> result;
    constexpr size_t kBatch = 16;
    string_view batch[kBatch];
    size_t n = 0;
    for (const_iterator it = begin(); !it.at_end(); ++it) {
      batch[n++] = *it;
      if (n == kBatch) {
        result.insert(result.end(), batch, batch + n);
        n = 0;
      }
    }
    result.insert(result.end(), batch, batch + n);
    return result;
  }

  template <typename First, typename Second>
  std::pair<First, Second> ConvertToPair() const {
    string_view first, second;
    const_iterator it = begin();
    if (!it.at_end()) {
      first = *it;
      ++it;
      if (!it.at_end()) second = *it;
    }
    return {First(first), Second(second)};
  }

  StringType text_;
  Delimiter delimiter_;
  Predicate predicate_;
};

}  // namespace strings_internal
}  // namespace KVTx_corex
