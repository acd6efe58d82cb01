#include <cstdlib>
#include <cstring>

// A library loaded at run time: its thread_local lives in a dynamic TLS block.
namespace {
thread_local void* held = nullptr;
}

extern "C" void zorvane_hold_in_dynamic_tls(std::size_t size) {
  held = std::malloc(size);
  std::memset(held, 1, size);
}
