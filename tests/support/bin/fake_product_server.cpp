// Runs the fake product server for tests that start the real programs: prints its
// base URL on one line, then serves until standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/fake_product_server.hpp"

int main() {
  zorvane::test_support::FakeProductServer server;
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
