// A thread still running at exit that holds memory in a library's dynamic TLS, as libcurl's
// libraries do in the tests: the leak check at exit must finish and find nothing. With clang 14's
// default options its tracer crashed here every time.
#include <dlfcn.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <future>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (lib == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  auto* hold = reinterpret_cast<void (*)(std::size_t)>(dlsym(lib, "zorvane_hold_in_dynamic_tls"));
  if (hold == nullptr) return 2;
  std::promise<void> holding;
  std::thread([&] {
    hold(4096);
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::hours(1));
  }).detach();
  holding.get_future().wait();
  return 0;
}
