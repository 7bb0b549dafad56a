// Options of the sanitizer build. The kernel's krnAlloc answers a request
// it cannot serve with a null block, as the module expects (a damaged
// header may ask for gigabytes); AddressSanitizer's allocator would abort
// the tool instead.
#if defined(XWDTOOL_SANITIZED)
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif
