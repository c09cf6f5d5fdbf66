#pragma once

// How readers type plain (unquoted, untagged) scalars. Readers differ:
// YAML 1.1 takes `yes`, `0123` (octal) and `2001-12-14` for non-strings,
// YAML 1.2 takes `1e3` for a float where 1.1 sees a string.

#include <string_view>

#include "util/yaml_document.h"

namespace quorvel::yaml {

inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// The type under the YAML 1.2 core schema.
ScalarType core_schema_type(std::string_view plain);

// Whether a YAML 1.1 or a YAML 1.2 reader could take `plain` for anything
// but a string. Errs towards yes: quoting a string is always harmless.
bool may_read_as_non_string(std::string_view plain);

}  // namespace quorvel::yaml
