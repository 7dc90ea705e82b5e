// The machine the programs run on: which back end serves the DOS services and with what
// settings. Programs call InitHost() first thing in main(); tests build a TestMachine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform {

// A program block that the test back end puts into the memory control block chain, in
// load order (the last one is the most recently loaded program). Sizes below 0x10
// paragraphs (a bare program segment prefix) are raised to 0x10; a chain too large for
// 640 KB shrinks its earliest programs first, so the latest keep their sizes.
struct ChainProgram {
  std::string program_path;      // DOS path, as DOS records it behind the environment
  uint16_t size_paragraphs = 0;  // size of the program's own memory block
};

// Processor families the FLAGS test can tell apart.
enum class CpuModel { k8086, k80286, k80386 };

// Everything a test may set. Defaults are those of the host back end.
struct TestMachine {
  std::map<char, std::string> drives;   // letter -> host directory; empty: the host defaults
                                        // (C: "/", H: $HOME, T: $TMPDIR or "/tmp")
  char current_drive = 0;               // 0: the drive holding the host working directory
  std::vector<std::string> environment; // "NAME=value"; the DOS environment
  std::string program_path;             // DOS path of the running program
  std::vector<std::string> arguments;   // command line behind the program name, DOS form
  std::vector<ChainProgram> chain;      // memory control block chain to build; empty: the
                                        // running program alone, 0x1000 paragraphs
  uint16_t equipment_word = 0x0021;     // one floppy drive (bits 6-7 zero), 80x25 colour
  CpuModel cpu = CpuModel::k80386;
  int ems_kb = 32768;                   // 0: no EMS driver
  int xms_kb = 65536;                   // 0: no XMS driver
  int umb_kb = 64;                      // upper memory the XMS driver hands out as UMBs
  int codepage = 437;
  // The console: the terminal's size, the video mode and adapter the BIOS reports, and
  // whether a mouse driver answers.
  int screen_columns = 80;
  int screen_rows = 25;
  uint8_t video_mode = 3;
  uint16_t crt_port = 0x3D4;
  bool mouse = true;
  // Whether the display takes colours (false: as with NO_COLOR set or a monochrome TERM).
  bool colour_display = true;
  // Fault injection on files: after this many bytes written to files in total, writes come
  // back short, as on a full disk (-1: never).
  int64_t write_fault_after = -1;
  // After this many bytes read from files in total, reads come back short (-1: never).
  int64_t read_fault_after = -1;
  // Whether the host's file system makes files without a name (O_TMPFILE) for outputs that
  // are written before they are named; false makes them under temporary names, as on a
  // file system without them.
  bool unnamed_files = true;
  // Whether the host's file system exchanges two names in one step (RENAME_EXCHANGE) for a
  // file that replaces another; false gives the old file a second name instead, as on a
  // file system without the exchange.
  bool exchange_names = true;
};

// Host back end: real files, real environment, the process's ancestors as the chain.
// Reads KEZ_DRIVES, KEZ_EMS, KEZ_XMS, KEZ_UMB and KEZ_CODEPAGE from the environment; a
// KEZ_CODEPAGE the layer does not know ends the program with a message and exit code 1.
void InitHost(int argc, char** argv);

// Test back end with the given settings; may be called again to start afresh: files are
// closed, drives, directories, memory image and drivers are set up anew.
void InitTest(const TestMachine& machine);

// The command line as the program sees it: element 0 is the program path (ProgramPath()),
// then the arguments, host paths turned into DOS paths (see paths.h).
const std::vector<std::string>& Arguments();

// Whether the argument at that index of Arguments() held characters that have no form in
// the code page (they show as "?" there). A program refuses such a name: taken as it
// stands, its "?" would match other names.
bool ArgumentHasNoForm(size_t index);

}  // namespace platform
