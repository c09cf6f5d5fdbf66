#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/http.h"
#include "util/result.h"

namespace quorvel {

// Asks the update service whether a newer build exists. It only reports the
// offer: nothing is downloaded or installed, so no signing key is involved.
//
// Each endpoint answers GET with 204 (nothing new) or 200 and a JSON object
// whose "version" is the newest build's dotted version.
class Updater {
 public:
  // Fails with "Updater does not have any endpoints set" without endpoints.
  static Result<Updater> create(std::vector<std::string> endpoints, std::string current_version);

  // The endpoints compiled into this build.
  static Result<Updater> create_builtin();

  // The offered version when it is newer than ours. Endpoints are asked in
  // order; the first that answers decides, and the last failure is reported
  // when none does.
  Result<std::optional<std::string>> check() const;

 private:
  Updater(std::vector<std::string> endpoints, std::string current_version, http::Client client);

  Result<std::optional<std::string>> ask(const std::string& endpoint) const;

  std::vector<std::string> endpoints_;
  std::string current_version_;
  http::Client client_;
};

// Orders dotted versions numerically ("3.0.10" < "3.1"); missing parts count
// as zero. Nullopt when either is not a dotted version.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

}  // namespace quorvel
