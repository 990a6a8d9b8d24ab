#pragma once

// An output stream that appends straight into a std::string it does not own, with no buffer
// of its own in between: whatever was streamed is in the string at once.
//
//   std::string s;
//   KVTx_OStringStream(&s) << "x = " << 42;

#include <ostream>
#include <streambuf>
#include <string>

namespace KVTx_corex {
namespace strings_internal {

class KVTx_OStringStream final : public std::ostream {
 public:
  // `str` may be null: output is then dropped until a target is set.
  explicit KVTx_OStringStream(std::string* str) : std::ostream(&buf_), buf_(str) {}
  KVTx_OStringStream(const KVTx_OStringStream&) = delete;
  KVTx_OStringStream& operator=(const KVTx_OStringStream&) = delete;

  std::string* str() { return buf_.str(); }
  const std::string* str() const { return buf_.str(); }
  void str(std::string* str) { buf_.str(str); }

 private:
  class Streambuf final : public std::streambuf {
   public:
    explicit Streambuf(std::string* str) : str_(str) {}
    ~Streambuf() override;

    std::string* str() { return str_; }
    const std::string* str() const { return str_; }
    void str(std::string* str) { str_ = str; }

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;

   private:
    std::string* str_;
  };

  Streambuf buf_;
};

}  // namespace strings_internal
}  // namespace KVTx_corex
