#pragma once

#include <filesystem>
#include <functional>

#include <QLocalServer>
#include <QString>

#include "util/result.h"

namespace quorvel::shell {

// One running instance per user and data directory. A later launch reaches
// the running one over a local socket, which then calls `on_activation`.
class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  explicit SingleInstance(const std::filesystem::path& data_dir);

  // Secondary: another instance is running and has been told.
  Result<Role> claim();
  void on_activation(std::function<void()> callback);
  // Gives the name up before the process ends, e.g. for a successor process.
  void release();

 private:
  bool notify_running() const;

  QString name_;
  QLocalServer server_;
};

}  // namespace quorvel::shell
