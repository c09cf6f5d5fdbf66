// Linked into the programs that load Qt WebEngine, in AddressSanitizer builds
// only, so their reports stay about our code.
// Chromium inside Qt WebEngine frees objects through a pointer to a base of
// another size when a page closes (new-delete-type-mismatch in
// libQt6WebEngineCore). That check is the one AddressSanitizer cannot suppress
// by library, so it is off in these programs only.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

#if defined(QUORVEL_GL_DRIVER)
#include <dlfcn.h>

namespace {

// Mesa unloads its software GL driver before the leak check runs, which leaves
// the driver's own leaks without a library name to suppress them by. Held
// loaded from the start, they keep it (tests/sanitizers/lsan.supp).
[[maybe_unused]] void* const gl_driver = ::dlopen(QUORVEL_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE);

}  // namespace
#endif
