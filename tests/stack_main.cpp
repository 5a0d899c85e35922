// A GoogleTest main that runs every test in a thread with a 1 MiB stack: the plug-in
// recurses with the nesting of a template, and a host may call it on a thread with a
// small stack. A frame that grows past its share shows up here as a crash.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t STACK_SIZE = 1024 * 1024;

void *run_all(void *result) {
  *static_cast<int *>(result) = RUN_ALL_TESTS();
  return nullptr;
}

} // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, STACK_SIZE);
  if (error != 0) {
    std::fprintf(stderr, "pthread_attr_setstacksize: %s\n", std::strerror(error));
    return 1;
  }
  int result = 1;
  pthread_t thread;
  error = pthread_create(&thread, &attributes, run_all, &result);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "pthread_create: %s\n", std::strerror(error));
    return 1;
  }
  pthread_join(thread, nullptr);
  return result;
}
