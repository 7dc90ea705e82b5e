#include "viewer/commands/run_program.h"

#include "platform/bios_data.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/ems.h"
#include "platform/exit_cleanup.h"
#include "platform/interrupts.h"
#include "platform/real_memory.h"
#include "platform/xms.h"
#include "viewer/exit_paths.h"
#include "viewer/screen/screen.h"
#include "viewer/start_options.h"

namespace kez {

RunProgramState g_run_program;

namespace {

constexpr uint16_t kMcbSize = 3;  // the size word of a memory control block
constexpr uint8_t kDeviceReady = 0xFF;
constexpr uint16_t kParagraphsPerEmsPage = ems::kPageSize / 16;
constexpr uint16_t kParagraphsPerKb = 1024 / 16;

constexpr std::string_view kMemoryLost =
    "The viewer didn't return all the memory it allocated.\r\n"
    "That's why we terminate so quickly...\r\n";

// The viewer's memory above its resident part while another program runs.
struct Loan {
  LentTo to = LentTo::kNothing;
  uint16_t handle = 0;
  uint16_t psp = 0;
  uint16_t block_paragraphs = 0;  // the block's size before it was shrunk
  uint16_t swap_segment = 0;
  uint32_t swap_bytes = 0;
};

bool ExpandedMemoryMoves() {
  dos::Handle device = dos::kNoHandle;
  if (dos::OpenFile("EMMXXXX0", dos::Access::kRead, &device) != dos::kOk) return false;
  uint8_t status = 0;
  const bool ready = dos::IoctlOutputStatus(device, &status) == dos::kOk && status == kDeviceReady;
  dos::CloseFile(device);
  uint8_t version = 0;
  return ready && ems::GetStatus() == ems::kOk && ems::GetVersion(&version) == ems::kOk &&
         version >= 0x40;
}

// Between the swap part and the start of the loan's EMS pages, either way.
bool MoveExpanded(const Loan& loan, bool out) {
  ems::MoveRegion region;
  region.length = loan.swap_bytes;
  if (out) {
    region.source_type = 0;
    region.source_segment_or_page = loan.swap_segment;
    region.dest_type = 1;
    region.dest_handle = loan.handle;
  } else {
    region.source_type = 1;
    region.source_handle = loan.handle;
    region.dest_type = 0;
    region.dest_segment_or_page = loan.swap_segment;
  }
  return ems::MoveMemory(region) == ems::kOk;
}

bool LendToExpandedMemory(Loan* loan, uint16_t swap_paragraphs) {
  if (!ExpandedMemoryMoves()) return false;
  if (ems::AllocatePages(uint16_t(swap_paragraphs / kParagraphsPerEmsPage + 1), &loan->handle) !=
      ems::kOk)
    return false;
  if (!MoveExpanded(*loan, true)) {
    ems::DeallocatePages(loan->handle);
    return false;
  }
  loan->to = LentTo::kExpandedMemory;
  return true;
}

bool MoveExtended(const Loan& loan, bool out) {
  xms::MoveBlock move;
  move.length = loan.swap_bytes;
  const uint32_t conventional = uint32_t(loan.swap_segment) << 16;
  if (out) {
    move.source_offset = conventional;
    move.dest_handle = loan.handle;
  } else {
    move.source_handle = loan.handle;
    move.dest_offset = conventional;
  }
  return xms::MoveExtendedMemory(move) == xms::kOk;
}

bool LendToExtendedMemory(Loan* loan, uint16_t swap_paragraphs) {
  if (xms::InstallationCheck() != 0x80 || xms::DriverEntry() == 0) return false;
  if (xms::AllocateBlock(uint16_t(swap_paragraphs / kParagraphsPerKb + 1), &loan->handle) !=
      xms::kOk)
    return false;
  if (!MoveExtended(*loan, true)) {
    xms::FreeBlock(loan->handle);
    return false;
  }
  loan->to = LentTo::kExtendedMemory;
  return true;
}

void FreeLoan(const Loan& loan) {
  if (loan.to == LentTo::kExpandedMemory) ems::DeallocatePages(loan.handle);
  if (loan.to == LentTo::kExtendedMemory) xms::FreeBlock(loan.handle);
}

// Moves the swap part out and shrinks the block to the resident part; without EMS 4.0 or
// XMS the program gets only what is free beside the whole viewer.
Loan LendMemory() {
  Loan loan;
  loan.psp = dos::GetProgramSegmentPrefix();
  if (loan.psp == 0) return loan;
  loan.block_paragraphs = realmem::PeekWord(uint16_t(loan.psp - 1), kMcbSize);
  if (loan.block_paragraphs <= kResidentParagraphs) return loan;
  const uint16_t swap = uint16_t(loan.block_paragraphs - kResidentParagraphs);
  loan.swap_segment = uint16_t(loan.psp + kResidentParagraphs);
  loan.swap_bytes = uint32_t(swap) * 16;
  if (!LendToExpandedMemory(&loan, swap) && !LendToExtendedMemory(&loan, swap)) return loan;
  uint16_t largest = 0;
  if (dos::ResizeMemoryBlock(loan.psp, kResidentParagraphs, &largest) != dos::kOk) {
    FreeLoan(loan);
    loan.to = LentTo::kNothing;
  }
  return loan;
}

[[noreturn]] void MemoryLost() {
  constexpr dos::Handle kStandardError = 2;
  size_t written = 0;
  dos::WriteFile(kStandardError, kMemoryLost.data(), kMemoryLost.size(), &written);
  EndWith(kExitMemoryLost);
}

// Grows the block back and copies the swap part home. The screen is still given back, so
// the message of a failure reaches the terminal in its normal state.
void TakeMemoryBack(const Loan& loan) {
  g_run_program.last_lent = loan.to;
  if (loan.to == LentTo::kNothing) return;
  uint16_t largest = 0;
  if (dos::ResizeMemoryBlock(loan.psp, loan.block_paragraphs, &largest) != dos::kOk) MemoryLost();
  const bool copied =
      loan.to == LentTo::kExpandedMemory ? MoveExpanded(loan, false) : MoveExtended(loan, false);
  FreeLoan(loan);
  if (!copied) MemoryLost();
}

bool ScreenFits() {
  if (g_start_options.fixed_25_lines) return true;
  return realmem::PeekWord(bios::kDataSegment, bios::kColumns) >= 80 &&
         realmem::PeekByte(bios::kDataSegment, bios::kRowsMinusOne) >= 24;
}

void WaitingTick(dos::InterruptRegisters&) {}

// A terminal made smaller than 80 x 25 while the program ran is no reason to end: with a
// tick handler of ours in place the layer takes the terminal and shows its notice there
// until the user enlarges it.
void WaitUntilTheScreenFits() {
  if (ScreenFits()) return;
  const dos::InterruptHandler old = dos::GetVector(dos::kTimerTickInterrupt);
  dos::SetVector(dos::kTimerTickInterrupt, WaitingTick);
  while (!ScreenFits()) dos::ReleaseTimeSlice();
  dos::SetVector(dos::kTimerTickInterrupt, old);
}

}  // namespace

bool RunProgram(std::string_view program, std::string_view argument, ReaderPanel& panel) {
  const bool screen_owned = g_screen.open;
  // Ctrl-C on the terminal is the program's now; a shell ignores it meanwhile.
  platform::SetInterruptPolicy(platform::InterruptPolicy::kIgnore);
  if (screen_owned) ScreenClose();
  const Loan loan = LendMemory();
  std::vector<std::string> arguments{std::string(program)};
  if (!argument.empty()) arguments.emplace_back(argument);
  int exit_code = 0;
  const ProgramStarter start = g_run_program.start ? g_run_program.start : dos::Execute;
  const bool started = start(program, arguments, &exit_code) == dos::kOk;
  TakeMemoryBack(loan);
  if (screen_owned) {
    WaitUntilTheScreenFits();
    ScreenOpen();
    FollowScreenChange();
    panel.Redraw();
  }
  platform::SetInterruptPolicy(platform::InterruptPolicy::kEnd);
  return started;
}

}  // namespace kez
