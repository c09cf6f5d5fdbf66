// Linked into the programs that load Qt WebEngine. Chromium inside it frees
// objects through a pointer to a base of another size when a page closes
// (new-delete-type-mismatch in libQt6WebEngineCore); that check is the one
// AddressSanitizer cannot suppress by library, so it is off in these programs
// only. Every other check, and this one everywhere else, stays on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
