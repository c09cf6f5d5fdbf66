#pragma once

#include <QByteArray>
#include <vector>

namespace quorvel::shell {

// Settings of the web engine that keep a tray program's window small: its
// page is a few panels and lists, which software rendering draws without a
// GL driver in the process. Variables the user gave win: flags given in
// QTWEBENGINE_CHROMIUM_FLAGS come after these, a QT_XCB_GL_INTEGRATION or
// GLIBC_TUNABLES given is kept. Made before the application object; ended
// once the engine has started (the first profile exists), which puts the
// environment back, so a program started from here (the browser for a link)
// inherits none of it.
class LeanEngineStart {
 public:
  LeanEngineStart();
  ~LeanEngineStart();
  LeanEngineStart(const LeanEngineStart&) = delete;
  LeanEngineStart& operator=(const LeanEngineStart&) = delete;

 private:
  void set_unless_given(const char* name, const char* value);

  bool flags_given_;
  QByteArray given_flags_;
  std::vector<const char*> set_here_;
};

}  // namespace quorvel::shell
