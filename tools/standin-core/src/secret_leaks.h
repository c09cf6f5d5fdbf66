#pragma once

#include "config.h"

namespace standin {

// Log lines carrying the controller secret, a URL and a password, so a reader's redaction can be tested.
void log_secret_lines(const Config& config);

}  // namespace standin
