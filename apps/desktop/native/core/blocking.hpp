#pragma once
// Runs blocking work (hashing, reading a book) on the runtime's blocking pool
// and waits for it, so a runtime worker never does the file I/O itself.
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "native/app_base/error.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane {

// `work` answers AppResult<T>. When the task throws, or is dropped unrun
// (the runtime stopped), the answer is `on_task_failure` given the
// description of that failure.
template <class F, class OnFailure>
std::invoke_result_t<F&> run_blocking(AppHandle& app, F work, OnFailure on_task_failure) {
  using R = std::invoke_result_t<F&>;
  // Shared: a dropped task destroys its copy, which breaks the promise.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.runtime().spawn_blocking([promise, work = std::move(work)]() mutable {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  promise.reset();
  try {
    return future.get();
  } catch (const std::exception& e) {
    return base::err(on_task_failure(std::string(e.what())));
  } catch (...) {
    return base::err(on_task_failure(std::string("unknown failure")));
  }
}

}  // namespace zorvane
