#pragma once
// Messages of a language server's output stream: header lines, an empty line,
// then a JSON body of the announced Content-Length.

#include "core/json/value.h"

#include <string>
#include <vector>

#include "base/result.h"

namespace mirel::lsp {

inline constexpr std::size_t kMaxHeaderBytes = 8192;
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

// Buffered reads from a descriptor it does not own.
class BufferedReader {
 public:
  explicit BufferedReader(int fd, std::size_t capacity = 8192) : fd_(fd), buffer_(capacity) {}

  // Appends bytes up to and including "\n", at most `limit` bytes; gives the count
  // (0 at the end of the stream).
  Result<std::size_t> read_line(std::string& out, std::size_t limit);
  // Reads exactly `count` bytes.
  Status read_exact(std::string& out, std::size_t count);

 private:
  Result<bool> fill();  // false at the end of the stream
  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// One message; errors: "Invalid LSP frame", "Invalid LSP length", or the text of
// the read or JSON error.
Result<mirel::json::Value> read_lsp_message(BufferedReader& reader);

}  // namespace mirel::lsp
