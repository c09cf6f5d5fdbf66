#include "engine_settings.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace quorvel::shell {
namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Each measured with bench/footprint; only those that made the window smaller
// stay. The engine's GPU and network services run inside this process, so a
// zygote for unsandboxed helpers would only ever idle.
constexpr const char* kChromiumFlags[] = {"--disable-gpu", "--no-unsandboxed-zygote"};

}  // namespace

LeanEngineStart::LeanEngineStart()
    : flags_given_(qEnvironmentVariableIsSet(kFlagsVariable)), given_flags_(qgetenv(kFlagsVariable)) {
  // The view's scene graph draws in software too, so no GL stack is loaded at all.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QByteArray flags;
  for (const char* flag : kChromiumFlags) flags += QByteArray(flag) + ' ';
  qputenv(kFlagsVariable, flags + given_flags_);
}

LeanEngineStart::~LeanEngineStart() {
  if (flags_given_) {
    qputenv(kFlagsVariable, given_flags_);
  } else {
    qunsetenv(kFlagsVariable);
  }
}

}  // namespace quorvel::shell
