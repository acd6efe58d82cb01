/*
 * Runs a child program wired to three pipes. The parent builds argv and the merged environment
 * before fork, and the child moves the pipes onto stdin, stdout and stderr and then execs. The
 * parent then polls, feeding the input while draining both outputs until all three pipes are
 * closed, and finally reaps the child for its exit status.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zorvane::test_support {

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& input) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these ends out of other children; the dup2 copies below lack that flag, so the
  // child's descriptors 0, 1 and 2 survive exec.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child's environment is made here: after a fork in a process with other threads, the
  // child may call only async-signal-safe functions (no setenv, no malloc) before exec.
  std::vector<std::string> env_entries;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Drops any inherited variable that env overrides, so each name appears once in the child.
    if (!env.contains(std::string(entry.substr(0, entry.find('=')))))
      env_entries.emplace_back(entry);
  }
  for (const auto& [k, v] : env) env_entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails; the parent then reports 127.
    _exit(127);
  }
  // The parent closes the child's ends, so that the child exiting gives EOF on out and err.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  ::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  // Empty input closes stdin at once so the child sees EOF; poll ignores the slot whose fd is -1.
  if (input.empty()) close(in[1]);
  bool in_open = !input.empty();

  ProcessResult result;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
  int open_readers = 2;
  char buf[65536];
  while (open_readers > 0 || in_open) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // Reached on EOF, or on an error other than EINTR; that reader is then retired.
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_readers;
        }
      }
    }
    if (in_open && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // With SIGPIPE ignored above, writing to a child that closed its stdin fails with an error
      // instead of killing the test process.
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A hard write error gives up on the rest of the input and closes stdin as though everything
      // had been sent.
      if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(in[1]);
        in_open = false;
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string zorvane_cmd_path() {
  if (const char* p = std::getenv("ZORVANE_CMD")) return p;
#ifdef ZORVANE_CMD_PATH
  return ZORVANE_CMD_PATH;
#else
  throw std::runtime_error("ZORVANE_CMD is not set");
#endif
}

}  // namespace zorvane::test_support
