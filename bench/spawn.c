/* Runs a command as a process of its own, forked from this small one, and
 * writes its struct rusage to a descriptor: a child forked straight from
 * the benchmark would carry the benchmark's memory high-water mark across
 * its exec into ru_maxrss.
 *
 *   morcelix_spawn FD COMMAND [ARGUMENT...]
 *
 * Exits with the command's status (127 when it could not be run). */
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
  if (argc < 3) return 127;
  const int fd = atoi(argv[1]);
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    close(fd);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage r;
  if (wait4(pid, &status, 0, &r) != pid) return 127;
  if (write(fd, &r, sizeof r) != (ssize_t)sizeof r) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
