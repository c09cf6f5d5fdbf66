#pragma once

#include <QByteArray>

namespace quorvel::shell {

// Settings of the web engine that keep a tray program's window small: its
// page is a few panels and lists, which software rendering draws without a
// GL driver in the process. Variables the user gave win: flags given in
// QTWEBENGINE_CHROMIUM_FLAGS come after these, a QT_XCB_GL_INTEGRATION given
// is kept. Made before the application object; ended once the engine has
// started (the first profile exists), which puts the environment back, so a
// program started from here (the browser for a link) inherits none of it.
class LeanEngineStart {
 public:
  LeanEngineStart();
  ~LeanEngineStart();
  LeanEngineStart(const LeanEngineStart&) = delete;
  LeanEngineStart& operator=(const LeanEngineStart&) = delete;

 private:
  bool flags_given_;
  QByteArray given_flags_;
  bool gl_integration_given_;
};

}  // namespace quorvel::shell
