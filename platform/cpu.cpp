#include "platform/cpu.h"

#include "platform/platform_internal.h"

namespace cpu {
namespace {

// The FLAGS register and the bits the processor family holds fixed.
struct CpuState {
  uint16_t flags = 0x0002;
  uint16_t fixed_ones = 0x0002;  // bit 1 always reads 1
  uint16_t fixed_zeros = 0x0028;  // bits 3 and 5 always read 0
};

CpuState g_cpu;

// The state of the machine that runs now, which the layer starts first if none does.
CpuState& CurrentCpu() {
  platform::internal::Current();
  return g_cpu;
}

}  // namespace

uint16_t PushFlags() { return CurrentCpu().flags; }

void PopFlags(uint16_t flags) {
  CpuState& s = CurrentCpu();
  s.flags = uint16_t((flags | s.fixed_ones) & ~s.fixed_zeros);
}

}  // namespace cpu

namespace platform::internal {

void StartCpu(const Settings& settings) {
  cpu::CpuState& s = cpu::g_cpu;
  s = cpu::CpuState();
  switch (settings.machine.cpu) {
    case CpuModel::k8086: s.fixed_ones |= 0xF000; break;   // bits 12-15 always set
    case CpuModel::k80286: s.fixed_zeros |= 0xF000; break; // bits 12-15 always clear in real mode
    case CpuModel::k80386: s.fixed_zeros |= 0x8000; break; // IOPL and NT settable, bit 15 clear
  }
  s.flags = uint16_t((s.flags | s.fixed_ones) & ~s.fixed_zeros);
}

}  // namespace platform::internal
