#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "base/ipc.hpp"
#include "native/commands/command.hpp"
#include "native/core/app_handle.hpp"

namespace zorvane::commands {

// Answered on the thread that delivered the call, with the same answers as a task.
using ImmediateHandler = CommandResult (*)(AppHandle&, const base::ipc::IpcCall&);
// Runs on the IPC path before a task command is queued, so its result follows call order.
using Prepare = std::uint64_t (*)(AppHandle&);

// Where a task command runs (see Runtime). The workers serve commands whose work is
// local (the database, files); a command that waits on the network never takes one.
enum class Lane {
  workers,
  own_thread,  // waits on the network: a request, a stream, a transfer or a whole session
  fetches,     // a small fetch that comes many at once (covers)
};

struct CommandSpec {
  std::string_view name;
  ImmediateHandler immediate = nullptr;  // answered at once on the calling thread
  TaskHandler task = nullptr;            // a task on the runtime
  std::string_view channel_key = {};     // the argument that carries a channel, if any
  Prepare prepare = nullptr;             // gives the task's CommandContext::ticket
  Lane lane = Lane::workers;
};

// The 64 commands, in no particular order.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Routes one call. False when the name is none of the 64: the call is left
// unanswered for the shell to refuse. Never waits for a task command.
bool dispatch_command(AppHandle& app, base::ipc::IpcCall call);

// Runs a task command's body on the current thread and replies (tests, benchmarks).
void run_task_command(AppHandle& app, const CommandSpec& spec, const base::ipc::IpcCall& call,
                      std::uint64_t ticket = 0);

}  // namespace zorvane::commands
