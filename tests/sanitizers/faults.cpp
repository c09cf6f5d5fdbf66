// One deliberate fault per sanitizer, chosen by the first argument. The
// sanitizer tests run it to show the build is instrumented and that a report
// ends the program with a failure.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

volatile int sink;
int* volatile leaked;

int heap_overflow() {
  auto values = std::make_unique<int[]>(4);
  sink = 4;
  return values[sink];
}

int leak() {
  leaked = new int[4]{};
  leaked = nullptr;
  return 0;
}

int signed_overflow() {
  sink = std::numeric_limits<int>::max();
  const int value = sink;
  sink = value + 1;
  return 0;
}

int data_race() {
  int shared = 0;
  std::thread writer([&shared] { shared = 1; });
  shared = 2;
  writer.join();
  return shared == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fault = argc > 1 ? argv[1] : "";
  if (std::strcmp(fault, "heap-overflow") == 0) return heap_overflow();
  if (std::strcmp(fault, "leak") == 0) return leak();
  if (std::strcmp(fault, "signed-overflow") == 0) return signed_overflow();
  if (std::strcmp(fault, "data-race") == 0) return data_race();
  std::fprintf(stderr, "unknown fault \"%s\"\n", fault);
  return 2;
}
