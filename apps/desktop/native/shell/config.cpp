/*
 * Assembles the shell's AppConfig from compiled-in constants and a caller's asset table, and can
 * do so on a separate pthread with an 8 MiB stack. generated_context fills in the policy, an
 * updater entry from updater_plugin_config and the assets. build_context_on_thread copies the
 * table into a ThreadJob, runs generated_context on the new thread, joins it and moves the result
 * out. If the thread cannot be made or no result appears, a message goes to stderr and the program
 * exits with status 1.
 */
#include "native/shell/config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "native/shell/csp.hpp"
#include "native/shell/update_settings.hpp"

namespace zorvane::shell {

base::OrderedJson updater_plugin_config(std::string_view endpoint, std::string_view pubkey) {
  base::OrderedJson endpoints = base::OrderedJson::array();
  // An empty endpoint leaves the array with zero entries rather than one empty string.
  if (!endpoint.empty()) endpoints.push_back(endpoint);
  // OrderedJson keeps insertion order, so dump() writes endpoints, pubkey and windows in exactly
  // this order, as the test expects.
  return {{"endpoints", std::move(endpoints)},
          {"pubkey", pubkey},
          {"windows", {{"installMode", "passive"}}}};
}

AppConfig generated_context(AssetTable assets) {
  AppConfig config;
  config.policy = kContentSecurityPolicy;
  config.plugins = {{"updater", updater_plugin_config(kUpdateEndpoint, kUpdatePublicKey)}};
  config.assets = assets;
  return config;
}

namespace {

struct ThreadJob {
  AssetTable assets;
  // Stays empty until the thread fills it; still empty after the join means no configuration was
  // produced.
  std::optional<AppConfig> result;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  job->result = generated_context(job->assets);
  return nullptr;
}

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(1);
}

}  // namespace

AppConfig build_context_on_thread(AssetTable assets) {
  ThreadJob job{assets, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) stop("unable to create thread with 8MiB stack");
  pthread_t thread;
  // The && skips pthread_create when the stack size cannot be set, so created is false in either
  // failure.
  const bool created = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) == 0 &&
                       pthread_create(&thread, &attr, build_on_thread, &job) == 0;
  // Destroying the attributes does not affect a thread already created, so it runs on both paths
  // before the check.
  pthread_attr_destroy(&attr);
  if (!created) stop("unable to create thread with 8MiB stack");
  // job lives on this stack, so the join must finish before result is read or job goes out of
  // scope.
  pthread_join(thread, nullptr);
  if (!job.result) stop("the application configuration could not be created");
  return std::move(*job.result);
}

}  // namespace zorvane::shell
