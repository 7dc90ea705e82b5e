// What the processor offers the fast paths of the CRC-32, the decoders and the optimal parser,
// found once. Every fast path asks here and nowhere else; the programs run on any x86-64 and
// take the plain paths where a feature is missing.
#pragma once

namespace kez {

struct CpuFeatures {
  bool clmul = false;       // PCLMULQDQ and SSE4.1: the CRC's 16-byte folds
  bool wide_clmul = false;  // AVX-512F and VPCLMULQDQ as well: the CRC's 256-byte steps
  bool bmi2_avx2 = false;   // BMI2 and AVX2: the wide builds of both decoders
  bool bmi_movbe = false;   // BMI1 and MOVBE as well: the wide build of method 4
  bool avx512vl = false;    // AVX-512F and VL: the optimal parser's masked steps
};

const CpuFeatures& HostCpu();

}  // namespace kez
