// f * log2(f), the term of a count in the entropy of a set of counts, for the encoders'
// estimates of block sizes: looked up for the small counts that most symbols have.
#pragma once

#include <cmath>
#include <cstdint>

namespace kez {

class EntropyTable {
 public:
  EntropyTable() {
    for (uint32_t f = 0; f < kSize; ++f)
      table_[f] = f == 0 ? 0.0f : float(f * std::log2(double(f)));
  }
  double operator()(uint32_t f) const {
    return f < kSize ? double(table_[f]) : f * std::log2(double(f));
  }

  // The one table, made on first use.
  static const EntropyTable& Get() {
    static const EntropyTable table;
    return table;
  }

 private:
  static constexpr uint32_t kSize = 1u << 14;
  float table_[kSize];
};

}  // namespace kez
