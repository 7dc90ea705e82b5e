#include "platform/interrupts.h"

#include "platform/bios_data.h"
#include "platform/console_internal.h"
#include "platform/real_memory.h"

namespace dos {
namespace {

// Ticks from midnight to midnight: the count at 0040:006C wraps here and the BIOS sets
// the midnight flag at 0040:0070.
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kMidnightFlag = 0x0070;

// The vector table and what the back ends have noticed for the program.
struct InterruptState {
  InterruptHandler vectors[256] = {};
  bool screen_changed = false;
  bool in_service = false;  // handlers run one at a time, as with interrupts off
};

InterruptState g_interrupts;

void IgnoreInterrupt(InterruptRegisters&) {}

// DOS's own answer to a critical error when no program has its handler there: fail the
// call, so the program's error handling sees it (no prompt on a terminal the program owns).
void FailCriticalError(InterruptRegisters& regs) { regs.ax = uint16_t((regs.ax & 0xFF00) | 3); }

void Service(bool wait) {
  const platform::internal::Settings& settings = platform::internal::Current();
  if (g_interrupts.in_service) return;
  g_interrupts.in_service = true;
  if (settings.test) {
    platform::internal::TestConsoleService(wait);
  } else {
    platform::internal::HostConsoleService(wait);
  }
  g_interrupts.in_service = false;
}

}  // namespace

InterruptHandler GetVector(uint8_t number) {
  platform::internal::Current();
  return g_interrupts.vectors[number];
}

void SetVector(uint8_t number, InterruptHandler handler) {
  const platform::internal::Settings& settings = platform::internal::Current();
  if (!handler) handler = platform::internal::DefaultHandler(number);
  bool was_own = g_interrupts.vectors[number] == platform::internal::DefaultHandler(number);
  g_interrupts.vectors[number] = handler;
  bool is_own = handler == platform::internal::DefaultHandler(number);
  if (number == kTimerTickInterrupt && was_own != is_own && !settings.test) {
    platform::internal::HostTimerVectorChanged(!is_own);
  }
}

void ServiceInterrupts() { Service(false); }

void ReleaseTimeSlice() { Service(true); }

bool TakeScreenChange() {
  platform::internal::Current();
  bool changed = g_interrupts.screen_changed;
  g_interrupts.screen_changed = false;
  return changed;
}

}  // namespace dos

namespace platform::internal {

dos::InterruptHandler DefaultHandler(uint8_t number) {
  switch (number) {
    case dos::kKeyboardInterrupt: return BiosKeyboardHandler;
    case dos::kCriticalErrorInterrupt: return dos::FailCriticalError;
    default: return dos::IgnoreInterrupt;
  }
}

void StartInterrupts() {
  dos::g_interrupts = dos::InterruptState();
  for (int number = 0; number < 256; ++number) {
    dos::g_interrupts.vectors[number] = DefaultHandler(uint8_t(number));
  }
}

void RaiseInterrupt(uint8_t number, dos::InterruptRegisters& regs) {
  dos::g_interrupts.vectors[number](regs);
}

void RunTick() {
  using namespace bios;
  uint32_t count = uint32_t(realmem::PeekWord(kDataSegment, kTickCount)) |
                   uint32_t(realmem::PeekWord(kDataSegment, kTickCount + 2)) << 16;
  if (++count >= dos::kTicksPerDay) {
    count = 0;
    realmem::PokeByte(kDataSegment, dos::kMidnightFlag, 1);
  }
  realmem::PokeWord(kDataSegment, kTickCount, uint16_t(count));
  realmem::PokeWord(kDataSegment, kTickCount + 2, uint16_t(count >> 16));
  RaiseTimerForInput();
}

void RaiseTimerForInput() {
  dos::InterruptRegisters regs;
  RaiseInterrupt(dos::kTimerTickInterrupt, regs);
}

void NoteScreenChange() { dos::g_interrupts.screen_changed = true; }

}  // namespace platform::internal
