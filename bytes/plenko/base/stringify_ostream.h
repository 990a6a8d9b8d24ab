#pragma once

// StringifyOStream: a standard output stream that appends everything written to it to a
// string. It has no buffer of its own, so the string is up to date after every insertion.

#include <ios>
#include <ostream>
#include <streambuf>
#include <string>

namespace KVTx_plenko {

// The destination of a StringifyOStream: a string owned by the caller.
class StringStringifySink {
 public:
  explicit StringStringifySink(std::string* dest) : dest_(dest) {}
  std::string* dest() const { return dest_; }

 private:
  std::string* dest_;
};

template <typename Sink>
class StringifyOStream;

template <>
class StringifyOStream<StringStringifySink> : public std::ostream {
 public:
  // Characters pass straight through to the string.
  class StringStreambuf : public std::streambuf {
   public:
    explicit StringStreambuf(std::string* dest) : dest_(dest) {}

   protected:
    std::streamsize xsputn(const char* src, std::streamsize length) override;
    int_type overflow(int_type ch) override;

   private:
    std::string* dest_;
  };

  // `dest` must outlive the stream.
  explicit StringifyOStream(std::string* dest) : std::ostream(nullptr), streambuf_(dest) {
    rdbuf(&streambuf_);
  }

 private:
  StringStreambuf streambuf_;
};

}  // namespace KVTx_plenko
