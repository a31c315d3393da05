// One libFuzzer program per loader: FUZZ_BODY names the body in fuzz_bodies.h. A broken rule
// is reported and aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = fuzz_bodies::FUZZ_BODY(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
