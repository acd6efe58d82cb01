/*
 * Sizes the two thread pools and stops both together on shutdown or destruction.
 */
#include "native/runtime.hpp"

#include <algorithm>
#include <thread>

namespace zorvane {

namespace {
// hardware_concurrency may report 0, so there are always at least two workers.
std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : workers_(worker_count()), blocking_(8) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace zorvane
