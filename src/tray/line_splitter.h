#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::tray {

// Cuts a byte stream arriving in arbitrary chunks into trimmed, non-empty
// lines. A line longer than `max_line` bytes is garbage: it is dropped
// rather than buffered without end.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = 4096) : max_line_(max_line) {}

  // The lines `chunk` completes, in order.
  std::vector<std::string> feed(std::string_view chunk);

 private:
  const std::size_t max_line_;
  std::string pending_;
  bool discarding_ = false;  // inside an overlong line, until its line feed
};

}  // namespace quorvel::tray
