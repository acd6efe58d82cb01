// Linked into every program of the sanitized builds, so a test run by hand, by CTest or by the
// fuzz runner gets the same options (ASAN_OPTIONS still adds to them).
//
// clang 14's run-time, on each call of __tls_get_addr, guesses a dynamic TLS block's size from a
// header glibc 2.36 no longer writes before it, whenever the block happens to start 16 bytes past
// a page. LeakSanitizer then scans that garbage range at exit and its tracer crashes, which hides
// any real leak of that run. Without the interception the guess is never made; the blocks are
// still ordinary heap chunks reached through the thread's DTV, so what they hold is not reported
// and leaks beside them still are (tests/sanitizer/dynamic_tls_exit.cpp).
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
