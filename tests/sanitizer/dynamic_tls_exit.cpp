// A thread still running at exit that holds memory in a library's dynamic TLS, as libcurl's
// libraries do in the tests: the leak check at exit must finish and find nothing. With clang 14's
// default options its tracer crashed here every time.
//
// Given a size too, that many bytes are lost on purpose beside the held block, and the check must
// report them: a run whose leak checking is off, or whose tracer failed, reports none.
#include <dlfcn.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

// The last place the lost block's address was written to; the compiler cannot drop the
// allocation, and no copy of the address is left where the check looks.
void* volatile last_lost = nullptr;

void lose(std::size_t size) {
  // On a thread that ends: no live stack keeps the address.
  std::thread([size] {
    void* block = std::malloc(size);
    std::memset(block, 2, size);
    last_lost = block;
    last_lost = nullptr;
  }).join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY [BYTES-TO-LOSE]\n", argv[0]);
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
  if (argc == 3) lose(std::stoul(argv[2]));
  return 0;
}
