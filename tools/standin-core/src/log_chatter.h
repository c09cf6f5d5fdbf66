#pragma once

namespace standin {

// Records of every shown level, one after another at a steady rate, for the rest of the run.
void start_log_chatter(unsigned lines_per_second);

// Records no well-behaved core writes: colour, cursor and title sequences, bytes that are not
// UTF-8, markup, and a line of more than 100 KB.
void log_hostile_lines();

}  // namespace standin
