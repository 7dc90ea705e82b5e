#include "platform/machine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/drivers_setup.h"
#include "platform/environment.h"
#include "platform/exit_cleanup.h"
#include "platform/paths.h"
#include "platform/platform_internal.h"
#include "platform/real_memory.h"

namespace platform {
namespace {

// The machine record: which back end runs and with what settings.
struct MachineState {
  bool started = false;
  internal::Settings settings;
};

MachineState& Machine() {
  static MachineState state;
  return state;
}

std::string HostVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The drives every host has: the root, the home directory and the temporary directory.
std::map<char, std::string> HostDefaultDrives() {
  std::map<char, std::string> drives;
  drives.emplace('C', std::string(1, '/'));
  std::string home = HostVariable("HOME");
  if (!home.empty()) drives.emplace('H', home);
  std::string tmp = HostVariable("TMPDIR");
  drives.emplace('T', tmp.empty() ? std::string("/tmp") : tmp);
  return drives;
}

// KEZ_DRIVES: "D=/mnt/data;T=/var/tmp" adds or replaces drives; "D=" removes one.
void ApplyDriveSetting(std::string_view setting, std::map<char, std::string>* drives) {
  while (!setting.empty()) {
    size_t end = setting.find(';');
    std::string_view entry = setting.substr(0, end);
    setting = end == std::string_view::npos ? std::string_view() : setting.substr(end + 1);
    if (entry.size() < 2 || entry[1] != '=' || !std::isalpha(uint8_t(entry[0]))) continue;
    char letter = char(std::toupper(uint8_t(entry[0])));
    std::string_view directory = entry.substr(2);
    if (directory.empty()) {
      drives->erase(letter);
    } else {
      (*drives)[letter] = std::string(directory);
    }
  }
}

// A size in KB from the environment: a number, or "0"/"off" for no driver.
int SizeSetting(const char* name, int fallback) {
  std::string value = HostVariable(name);
  if (value.empty()) return fallback;
  if (value == "off" || value == "OFF") return 0;
  char* end = nullptr;
  long kb = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || *end != '\0' || kb < 0 || kb > (1L << 22)) return fallback;
  return int(kb);
}

// KEZ_CODEPAGE: one of the pages the layer knows, 437 when unset. Any other value ends the
// program: names would be read in the wrong page without a word.
int CodePageSetting() {
  std::string value = HostVariable("KEZ_CODEPAGE");
  if (value.empty() || value == "437") return 437;
  if (value == "850") return 850;
  if (value == "866") return 866;
  std::fprintf(stderr,
               "KEZ_CODEPAGE=%s is no code page these programs know; known: 437, 850, 866\n",
               value.c_str());
  std::exit(1);
}

// Starts every service group afresh with the settings in the machine record.
void StartAll() {
  MachineState& m = Machine();
  m.started = true;
  std::memset(realmem::At(0, 0), 0, realmem::kSize);
  const internal::Settings& s = m.settings;
  internal::StartPaths(s);
  internal::StartEnvironment(s);
  internal::StartFiles(s);
  internal::StartMemory(s);
  internal::StartCpu(s);
  ems::Configure(s.machine.ems_kb);
  xms::Configure(s.machine.xms_kb, s.machine.umb_kb);
  // The BIOS data area keeps the equipment word at 0040:0010.
  realmem::PokeWord(0x0040, 0x0010, s.machine.equipment_word);
  internal::StartConsole(s);
}

void StartHost(int argc, char** argv) {
  internal::Settings settings;
  settings.test = false;
  TestMachine& machine = settings.machine;
  machine.drives = HostDefaultDrives();
  ApplyDriveSetting(HostVariable("KEZ_DRIVES"), &machine.drives);
  machine.ems_kb = SizeSetting("KEZ_EMS", machine.ems_kb);
  machine.xms_kb = SizeSetting("KEZ_XMS", machine.xms_kb);
  machine.umb_kb = SizeSetting("KEZ_UMB", machine.umb_kb);
  machine.codepage = CodePageSetting();
  Machine().settings = std::move(settings);
  StartAll();
  // The command line needs the drive table and the program path, so it comes last.
  std::vector<std::string>& arguments = Machine().settings.arguments;
  arguments.push_back(dos::ProgramPath());
  std::vector<bool>& no_form = Machine().settings.argument_has_no_form;
  no_form.push_back(false);
  for (int i = 1; i < argc; ++i) {
    bool lost = false;
    arguments.push_back(paths::TranslateArgument(argv[i], &lost));
    no_form.push_back(lost);
  }
}

}  // namespace

void InitHost(int argc, char** argv) {
  StartHost(argc, argv);
  InstallSignalCleanup();
}

void InitTest(const TestMachine& machine) {
  internal::Settings settings;
  settings.test = true;
  settings.machine = machine;
  if (settings.machine.drives.empty()) settings.machine.drives = HostDefaultDrives();
  if (settings.machine.codepage != 850 && settings.machine.codepage != 866) {
    settings.machine.codepage = 437;
  }
  settings.arguments.push_back(machine.program_path);
  settings.arguments.insert(settings.arguments.end(), machine.arguments.begin(),
                            machine.arguments.end());
  Machine().settings = std::move(settings);
  StartAll();
}

const std::vector<std::string>& Arguments() { return internal::Current().arguments; }

bool ArgumentHasNoForm(size_t index) {
  const std::vector<bool>& no_form = internal::Current().argument_has_no_form;
  return index < no_form.size() && no_form[index];
}

namespace internal {

const Settings& Current() {
  if (!Machine().started) StartHost(0, nullptr);
  return Machine().settings;
}

}  // namespace internal
}  // namespace platform
