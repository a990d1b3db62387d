#pragma once

// What every fuzz target shares: a check that aborts (so that libFuzzer keeps the input as a
// crash) when a property of the code under test does not hold.

#include <cstdio>
#include <cstdlib>

#define DECKHORT_FUZZ_CHECK(condition)                                              \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)
