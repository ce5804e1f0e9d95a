/*
 * Flushes stdio first, so earlier output precedes the command's; a shell killed by SIGKILL (9)
 * gives 137.
 */
#include "platform/kit/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

int RunCommand(const char* commandLine) {
  std::fflush(nullptr);
  int status = std::system(commandLine);
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
