#include "engine_settings.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace quorvel::shell {
namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// The engine makes a GL context to share with its views even when it draws in
// software; on X11 that alone loads Mesa and LLVM into this process (about
// 55 MB resident), so no GL integration is offered to it.
constexpr char kGlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";

// Each measured with bench/footprint; only those that made the window smaller
// stay. The engine's GPU and network services run inside this process, so a
// zygote for unsandboxed helpers would only ever idle.
constexpr const char* kChromiumFlags[] = {"--disable-gpu", "--no-unsandboxed-zygote"};

}  // namespace

LeanEngineStart::LeanEngineStart()
    : flags_given_(qEnvironmentVariableIsSet(kFlagsVariable)),
      given_flags_(qgetenv(kFlagsVariable)),
      gl_integration_given_(qEnvironmentVariableIsSet(kGlIntegrationVariable)) {
  // The view's scene graph draws in software too, so no GL stack is loaded at all.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QByteArray flags;
  for (const char* flag : kChromiumFlags) flags += QByteArray(flag) + ' ';
  qputenv(kFlagsVariable, flags + given_flags_);
  if (!gl_integration_given_) qputenv(kGlIntegrationVariable, "none");
}

LeanEngineStart::~LeanEngineStart() {
  if (flags_given_) {
    qputenv(kFlagsVariable, given_flags_);
  } else {
    qunsetenv(kFlagsVariable);
  }
  if (!gl_integration_given_) qunsetenv(kGlIntegrationVariable);
}

}  // namespace quorvel::shell
