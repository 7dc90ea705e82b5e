/*
 * Queries the processor through compiler builtins and CPUID, and keeps the answer for the process;
 * off x86-64 every flag stays false.
 */
#include "codec/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kez {

namespace {

CpuFeatures Detect() {
  CpuFeatures f;
#if defined(__x86_64__)
  __builtin_cpu_init();
  f.clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  // Requires clmul too, since the wide CRC steps leave their tail to the 16-byte folds.
  f.wide_clmul =
      f.clmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  f.bmi2_avx2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2");
  f.avx512vl = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  // The compiler's list has no MOVBE: it is bit 22 of ECX in leaf 1.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // ecx is meaningful only once __get_cpuid succeeds, so the order of the tests matters.
  f.bmi_movbe = __builtin_cpu_supports("bmi") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) &&
                (ecx & bit_MOVBE) != 0;
#endif
  return f;
}

}  // namespace

const CpuFeatures& HostCpu() {
  // Initialised on the first call, thread-safely.
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace kez
