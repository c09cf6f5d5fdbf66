/*
 * Lends out simdjson parsers and holds back at most one between loans, with one mutex over the
 * shared state. take judges whether answers follow closely, give_back keeps or frees by that
 * verdict, and release_when_idle later drops what was kept. Parsers are built and freed outside
 * the lock.
 */
#include "proxy/parser_keeper.h"

#include <simdjson.h>

#include "util/memory.h"

namespace quorvel::proxy_mode {

ParserKeeper::ParserKeeper(Clock::duration hold) : hold_(hold) {}

ParserKeeper::~ParserKeeper() = default;

std::unique_ptr<simdjson::dom::parser> ParserKeeper::take(Clock::time_point now) {
  std::unique_ptr<simdjson::dom::parser> parser;
  {
    std::lock_guard lock(mutex_);
    ++out_;
    // Must come before last_use_ moves to now, or the gap would be zero.
    answers_coming_ = now - last_use_ < hold_;
    last_use_ = now;
    parser = std::move(kept_);
  }
  return parser ? std::move(parser) : std::make_unique<simdjson::dom::parser>();
}

void ParserKeeper::give_back(std::unique_ptr<simdjson::dom::parser> parser, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    if (out_ > 0) --out_;
    last_use_ = now;
    if (answers_coming_ && !kept_) kept_ = std::move(parser);
  }
  if (!parser) return;
  // A lone answer's buffers would otherwise stay with the process until the
  // next idle release.
  parser.reset();
  memory::release_free_memory();
}

bool ParserKeeper::claim_release_check() {
  std::lock_guard lock(mutex_);
  if (release_check_pending_) return false;
  release_check_pending_ = true;
  return true;
}

std::optional<ParserKeeper::Clock::duration> ParserKeeper::release_when_idle(Clock::time_point now) {
  // Declared before the lock so the buffers are freed after it is let go.
  std::unique_ptr<simdjson::dom::parser> released;
  std::lock_guard lock(mutex_);
  // Both waits leave the release check pending, so its claimant must call again: with a 30 s hold
  // and last use 10 s ago, the wait is 20 s.
  if (out_ > 0) return hold_;
  if (const auto idle = now - last_use_; idle < hold_) return hold_ - idle;
  released = std::move(kept_);
  release_check_pending_ = false;
  return std::nullopt;
}

bool ParserKeeper::keeps_parser() const {
  std::lock_guard lock(mutex_);
  return kept_ != nullptr;
}

}  // namespace quorvel::proxy_mode
