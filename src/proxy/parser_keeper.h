#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace simdjson::dom {
class parser;
}

namespace quorvel::proxy_mode {

// Keeps the parser of the last GET /proxies answer for the next one while
// answers keep coming: its buffers, sized for a large answer, are tens of
// megabytes, and faulting them in afresh costs more than the parse. Answers
// keep coming while each is taken within `hold` of the one before (the
// window's poll); a lone answer (the tray's minute refresh) lets its parser
// go at once. A kept parser no answer has needed for `hold` is given up, so
// an idle client does not carry the memory all day.
class ParserKeeper {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ParserKeeper(Clock::duration hold);
  ~ParserKeeper();
  ParserKeeper(const ParserKeeper&) = delete;
  ParserKeeper& operator=(const ParserKeeper&) = delete;

  Clock::duration hold() const { return hold_; }

  // The kept parser, or a new one when none is kept.
  std::unique_ptr<simdjson::dom::parser> take(Clock::time_point now = Clock::now());
  // Keeps `parser` for the next answer while answers keep coming, unless one
  // is kept already.
  void give_back(std::unique_ptr<simdjson::dom::parser> parser, Clock::time_point now = Clock::now());

  // True for the one caller that must arrange a release_when_idle() check
  // after hold(); false while such a check is pending.
  bool claim_release_check();
  // Drops the kept parser when none has been taken or given back for
  // hold() and none is out; otherwise the wait before checking again.
  std::optional<Clock::duration> release_when_idle(Clock::time_point now = Clock::now());

  bool keeps_parser() const;

 private:
  const Clock::duration hold_;
  // Guards every member below.
  mutable std::mutex mutex_;
  std::unique_ptr<simdjson::dom::parser> kept_;
  int out_ = 0;
  Clock::time_point last_use_{};
  // Whether the latest take came within hold_ of the use before it.
  bool answers_coming_ = false;
  bool release_check_pending_ = false;
};

}  // namespace quorvel::proxy_mode
