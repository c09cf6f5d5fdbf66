#include "engine_settings.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

// Any C library header defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

namespace quorvel::shell {
namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// The engine makes a GL context to share with its views even when it draws in
// software; on X11 that alone loads Mesa and LLVM into this process (about
// 55 MB resident), so no GL integration is offered to it.
constexpr char kGlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";

#if defined(__GLIBC__)
// The engine's helper processes allocate with glibc, which gives each busy
// thread an arena of its own; the renderer's threads then kept about 5 MB of
// freed memory between them. Read by each helper as it starts.
constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";
constexpr char kHelperTunables[] = "glibc.malloc.arena_max=2";
#endif

// Each measured with bench/footprint; only those that made the window smaller
// stay. The engine's GPU and network services run inside this process, so a
// zygote for unsandboxed helpers would only ever idle. V8's optimising
// compiler cost the renderer about 4 MB; without it, typing in and scrolling
// through 10,000 nodes still keep up with every frame.
constexpr const char* kChromiumFlags[] = {"--disable-gpu", "--no-unsandboxed-zygote", "--js-flags=--no-opt"};

}  // namespace

LeanEngineStart::LeanEngineStart()
    : flags_given_(qEnvironmentVariableIsSet(kFlagsVariable)), given_flags_(qgetenv(kFlagsVariable)) {
  // The view's scene graph draws in software too, so no GL stack is loaded at all.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QByteArray flags;
  for (const char* flag : kChromiumFlags) flags += QByteArray(flag) + ' ';
  qputenv(kFlagsVariable, flags + given_flags_);
  set_unless_given(kGlIntegrationVariable, "none");
#if defined(__GLIBC__)
  set_unless_given(kTunablesVariable, kHelperTunables);
#endif
}

LeanEngineStart::~LeanEngineStart() {
  if (flags_given_) {
    qputenv(kFlagsVariable, given_flags_);
  } else {
    qunsetenv(kFlagsVariable);
  }
  for (const char* name : set_here_) qunsetenv(name);
}

void LeanEngineStart::set_unless_given(const char* name, const char* value) {
  if (qEnvironmentVariableIsSet(name)) return;
  qputenv(name, value);
  set_here_.push_back(name);
}

}  // namespace quorvel::shell
