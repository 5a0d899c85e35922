// Writes a JUnit XML results file as GoogleTest writes one, for timing html-table tests:
//   ht_bench_junit_file OUT CASES
// CASES test cases in suites of 100: one in 20 failed with a two-line message and its
// text, one in 50 skipped, the rest passed.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ht_bench_junit_file OUT CASES\n");
    return 2;
  }
  const long cases = std::atol(argv[2]);
  std::FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr || cases <= 0) return 2;
  std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"%ld\" name=\"AllTests\">\n", cases);
  for (long i = 0; i < cases; ++i) {
    if (i % 100 == 0) {
      if (i > 0) std::fputs("  </testsuite>\n", out);
      std::fprintf(out, "  <testsuite name=\"Suite%ld\" tests=\"100\" time=\"0.5\" timestamp=\"2024-05-01T10:00:00\">\n",
                   i / 100);
    }
    std::fprintf(out,
                 "    <testcase name=\"case_%ld_does_what_it_says\" file=\"tests/suite_%ld_test.cpp\" line=\"%ld\" "
                 "status=\"run\" result=\"%s\" time=\"0.005\" classname=\"Suite%ld\"",
                 i, i / 100, 10 + i % 100 * 7, i % 50 == 1 ? "skipped" : "completed", i / 100);
    if (i % 20 == 3)
      std::fprintf(out,
                   ">\n      <failure message=\"tests/suite_%ld_test.cpp:%ld&#x0A;Expected equality of these values: "
                   "x &lt; y\" type=\"\"><![CDATA[tests/suite_%ld_test.cpp:%ld\nExpected equality of these values:\n"
                   "  x\n    Which is: 2\n  y\n    Which is: 3]]></failure>\n    </testcase>\n",
                   i / 100, 10 + i % 100 * 7, i / 100, 10 + i % 100 * 7);
    else if (i % 50 == 1)
      std::fputs(">\n      <skipped message=\"not on this machine\"/>\n    </testcase>\n", out);
    else
      std::fputs(" />\n", out);
  }
  std::fputs("  </testsuite>\n</testsuites>\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}
