#pragma once

// The error a geometry decoder reports: a code and a text.

#include <string>
#include <utility>

class S2Error {
 public:
  enum Code : int {
    OK = 0,
    DATA_LOSS = 1006,  // the input is truncated or corrupt
  };

  S2Error() = default;

  static S2Error DataLoss(std::string text) {
    S2Error error;
    error.Init(DATA_LOSS, std::move(text));
    return error;
  }

  void Init(int code, std::string text) {
    code_ = code;
    text_ = std::move(text);
  }

  bool ok() const { return code_ == OK; }
  int code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  int code_ = OK;
  std::string text_;
};
