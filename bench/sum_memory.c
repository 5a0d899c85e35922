/* Runs a command and says the most memory that it and the processes it starts held at
 * once: sum_memory COMMAND [ARG...] prints
 *
 *   peak_pss_kb P processes N
 *
 * P is the largest sum, over the command's process and all its descendants alive at the
 * time, of their proportional set sizes (Pss of /proc/PID/smaps_rollup: each page
 * shared by k processes counts 1/k in each), sampled every millisecond; N is how many
 * processes that sum counted. Unlike the peak resident set of run_measure, which is
 * that of the largest single process, this counts workers that share most of their
 * memory with the process that forked them once, and those they hold alone in full. The
 * command's standard output goes to /dev/null. Sampling can miss a peak shorter than a
 * millisecond or two. Linux only. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MOST = 65536 };
static int parent_of[MOST];

/* The parent of each process, by pid (those below MOST). */
static void read_parents(void) {
  memset(parent_of, 0, sizeof parent_of);
  DIR *proc = opendir("/proc");
  if (proc == NULL) return;
  struct dirent *e;
  char path[64], text[512];
  while ((e = readdir(proc)) != NULL) {
    const int pid = atoi(e->d_name);
    if (pid <= 0 || pid >= MOST) continue;
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    const char *end = strrchr(text, ')'); /* the name may hold spaces and parentheses */
    int ppid = 0;
    if (end != NULL && sscanf(end + 1, " %*c %d", &ppid) == 1 && ppid > 0 && ppid < MOST) parent_of[pid] = ppid;
  }
  closedir(proc);
}

static long pss_kb(int pid) {
  char path[64], text[4096];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char *at = strstr(text, "\nPss:");
  return at != NULL ? atol(at + 5) : 0;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sum_memory COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("sum_memory: fork");
    return 2;
  }
  if (child == 0) {
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  long peak = 0;
  int peak_count = 0, status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    read_parents();
    long sum = 0;
    int count = 0;
    for (int pid = 1; pid < MOST; ++pid) {
      int p = pid, hops = 0;
      while (p != 0 && p != child && hops++ < 64) p = parent_of[p];
      if (p != child) continue;
      sum += pss_kb(pid);
      ++count;
    }
    if (sum > peak) {
      peak = sum;
      peak_count = count;
    }
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  printf("peak_pss_kb %ld processes %d\n", peak, peak_count);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
