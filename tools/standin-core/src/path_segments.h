#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The segments of a request target's path, each percent-decoded on its own,
// so an encoded "/" inside a proxy name stays part of that name.
std::vector<std::string> path_segments(std::string_view target);

}  // namespace standin
