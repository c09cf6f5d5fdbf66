/*
 * Joins chunks into lines, with pending_ carrying an unfinished line from one feed call to the
 * next.
 */
#include "tray/line_splitter.h"

#include "util/text.h"

namespace quorvel::tray {

std::vector<std::string> LineSplitter::feed(std::string_view chunk) {
  std::vector<std::string> lines;
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    // Without a line feed, end is npos and substr takes the whole rest, which then waits in
    // pending_.
    const std::string_view piece = chunk.substr(0, end);
    if (!discarding_) pending_.append(piece);
    if (pending_.size() > max_line_) {
      pending_.clear();
      discarding_ = true;
    }
    if (end == std::string_view::npos) break;
    if (const std::string_view line = text::trim(pending_); !discarding_ && !line.empty()) lines.emplace_back(line);
    pending_.clear();
    discarding_ = false;
    chunk.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace quorvel::tray
