/* Runs a command once and says what it took: run_measure OUT COMMAND [ARG...] runs
 * COMMAND with standard output into the file OUT (/dev/null for timing) and prints
 *
 *   wall_ns W user_ns U sys_ns S maxrss_kb M minflt F majflt J status X
 *
 * W is the wall time from just before the fork to the child's end; U, S, M, F and J
 * come from the child's resource usage (wait4): CPU time, peak resident set, page
 * faults. X is the child's exit status (128 + the signal when one ended it). Written in
 * C and allocating nothing, so that the resident set the child starts from (what the
 * kernel carries over from this process at exec) stays small. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long ns_of(struct timeval tv) { return (long long)tv.tv_sec * 1000000000LL + tv.tv_usec * 1000LL; }

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run_measure OUT COMMAND [ARG...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("run_measure: fork");
    return 2;
  }
  if (pid == 0) {
    const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
      perror(argv[1]);
      _exit(127);
    }
    execv(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      perror("run_measure: wait4");
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long wall = (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("wall_ns %lld user_ns %lld sys_ns %lld maxrss_kb %ld minflt %ld majflt %ld status %d\n", wall,
         ns_of(ru.ru_utime), ns_of(ru.ru_stime), ru.ru_maxrss, ru.ru_minflt, ru.ru_majflt, code);
  return 0;
}
