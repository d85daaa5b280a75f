// The one entry of the benchmark program; every bench/*.cpp adds its benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
