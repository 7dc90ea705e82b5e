/*
 * Builds the help as one string from a fixed table of lines and shows it in a text window. The
 * table mixes literal lines with two placeholders, which HelpText replaces by a rule and by lines
 * formatted from the SFX module table, so the sizes shown follow that table without an edit here.
 * ShowHelp builds the text anew on each call and reports only whether the second button closed the
 * window; acting on that is left to the caller.
 */
#include "viewer/ui/help.h"

#include <cstdio>
#include <string_view>

#include "sfx_module_values.h"
#include "viewer/ui/text_window.h"

namespace kez {
namespace {

// The words for one module. Its size is absent because HelpText takes it from kSfxModuleTable at
// the same index, so two swapped entries would print each size beside the wrong name.
struct ModuleLine {
  // At most five characters keep the size column straight: the format pads Nib to five cells, but
  // a longer name would push the rest of its line to the right.
  const char* name;
  // Up to 36 characters fit. The line buffer holds 63 besides the closing zero, and the indent,
  // the name, a size of up to five digits and the B take 27 of them.
  const char* abilities;
};

// In the order of the SfxModuleTable.
constexpr ModuleLine kModules[sfx::kModuleCount] = {
    {"Nib", "extracts all, asks to overwrite"},
    {"Mote", "extracts, lists, tests, options"},
    {"Speck", "as Mote, 32-bit on an 80386"},
    {"Elfin", "as Speck, multi-volume archives"},
    {"Midge", "as Elfin, runs an installation"},
};

// The line about moving in this Help is just as wide, 59 cells when each \x escape counts as one.
constexpr int kRuleLength = 59;
constexpr char kRuleCharacter = '\xC4';

// Stand-ins in the lines for the rule and for a module's line, which are made when the text
// is built.
constexpr char kRule[] = "rule";
// The address of this array is the mark, not its letters: a help line that merely reads "module"
// would be another object and would be printed as it stands.
constexpr char kModule[] = "module";

// The bound and the list must agree: an entry too many does not compile, and one too few leaves a
// null pointer that HelpText would append. LFs come in pairs within a line and take no cell.
// Labels in the function list are padded to six cells, so "    1 ", the label and a blank make 13,
// the indent of the continuation lines. In a \x escape the compiler takes every hex digit that
// follows, so the next character must not be one, as the comma after \x19 is not.
constexpr const char* kLines[kHelpLines] = {
    "                      KEZ Viewer 1.60",
    "    for Norton Commander 3.0, 4.0 and Volkov Commander 4.0",
    "        KEZ archives on this host, in a text terminal",
    "",
    "                See your manual \nKEZVIEW.DOC\n",
    kRule,
    "To move in this Help use \x18\x19, PgUp & PgDn and \x11\xD9 to complete",
    "",
    "KEZ Viewer shows the members of a KEZ archive in a file",
    "panel that looks and works like the panels and viewers of",
    "Norton Commander, and extends Volkov Commander 4.0 with an",
    "archive viewer. Move with the arrow keys, PgUp, PgDn, Home,",
    "End or the first letter of a name; the mouse clicks, drags",
    "and scrolls the panel, the right button selects.",
    "",
    "               File selection",
    "",
    "  \nGray +\n or + selects a group of files by a mask (*.*)",
    "  \nGray -\n or - unselects a group of files by a mask",
    "  \nGray *\n or * inverts the selection by a mask",
    "  \nIns   \n selects or unselects the file at the cursor",
    "",
    "               Functions",
    "",
    "    1 \nHelp  \n this window. \nManual\n shows the manual",
    "             KEZVIEW.DOC through WPVIEW.EXE when it lies",
    "             in the directory of KEZVIEW.EXE. F1 or a",
    "             click on the key bar.",
    "Shift key +",
    "    1 \nInfo  \n everything the archive says about the file",
    "             under the cursor: full name, sizes, ratio,",
    "             method, date, versions, system, volumes,",
    "             CRC-32 and flags.",
    "    2 \nNext  \n reads another archive; the name of the next",
    "             volume is proposed (KEZ, K01, K02 ... K99,",
    "             K00). Edit it or press Enter; Esc goes back",
    "             to the archive you had.",
    "Shift key +",
    "    2 \nPrev  \n the same with the previous volume's name",
    "             (K02 proposes K01, K01 proposes KEZ).",
    "    3 \nView  \n extracts the file under the cursor into a",
    "             temporary directory and shows it with the",
    "             viewer of the shell that started KEZ Viewer:",
    "             Norton Commander 3.0 viewers on the PATH,",
    "             the NC.CFG of Norton Commander 4.0 with its",
    "             viewers and converters in the directory of",
    "             NCMAIN.EXE, or the main and local VCVIEW.EXT",
    "             of Volkov Commander 4.0. Install KEZ Viewer",
    "             there with the line",
    "",
    "                     kez: KEZVIEW !:!\\!.!",
    "",
    "             Without a shell the Norton Commander 3.0 way",
    "             is used: WPVIEW.EXE for text, DBVIEW.EXE for",
    "             DBF files, PCXVIEW.EXE for pictures and",
    "             KEZVIEW.EXE for archives in the archive.",
    "Shift key +",
    "    3 \nSFX   \n turns the archive into a self-extracting",
    "             program (.EXE) with one of five modules, or",
    "             a self-extracting archive back into a plain",
    "             one. The modules of this build:",
    kModule,
    kModule,
    kModule,
    kModule,
    kModule,
    "    4 \nRemark\n shows the archive comment in a window of",
    "             \n60x15\n characters. Scroll with the arrow",
    "             keys, PgUp, PgDn, Home and End, or hold the",
    "             left mouse button in the text.",
    "Shift key +",
    "    4 \nRem.. \n the same for the comment of the file under",
    "             the cursor.",
    "    5 \nRename\n renames the selected files (or the file",
    "             under the cursor) inside the archive. The",
    "             archive is written anew and read again.",
    "    6 \nDBase \n writes a dBASE III database (.DBF beside the",
    "             archive) with one record per selected file:",
    "             name, sizes, ratio, date, time, CRC-32,",
    "             attributes, flags and the file's comment.",
    "Shift key +",
    "    6 \nReport\n writes a list file (.LST beside the archive)",
    "             with the name of every selected file, one a",
    "             line: an ordering list for the archiver.",
    "    7 \nMelt  \n extracts the selected files (or the file",
    "             under the cursor) into a directory you",
    "             type, without their stored paths.",
    "Shift key +",
    "    7 \nMelt..\n the same with the stored paths.",
    "    8 \nDelete\n deletes the selected files (or the file under",
    "             the cursor) from the archive after asking.",
    "    9 \nTest  \n tests the selected files (or the file under",
    "             the cursor): files that pass leave the",
    "             selection, damaged ones stay selected.",
    "Shift key +",
    "    9 \nOrder \n sorts the panel by name, extension, sizes,",
    "             ratio, date, CRC-32 or in archive order.",
    "   10 \nQuit  \n leaves KEZ Viewer, as Esc does.",
    "",
    "               Mouse",
    "",
    "  A click on the key bar runs its key; with Shift held, or",
    "  with the right button, the Shift key. A click on a line",
    "  moves the cursor there; dragging above or below the",
    "  lines scrolls. The right button selects the lines it is",
    "  dragged over. Both buttons together stop a scroll.",
    "  In a box a click on a button chooses it; a click outside",
    "  the box answers as Esc does.",
    "",
    "               Other keys",
    "",
    "  \nAlt+P \n forgets the password of garbled files",
    "  \nCtrl+N\n file names or stored paths in the name column",
    "  \nEnter \n chooses the focused button in a box",
    "  \nEsc   \n closes a box, or leaves KEZ Viewer",
    "",
    "               Volumes and garbled files",
    "",
    "  A file that goes on in the next volume is extracted by",
    "  reading the volumes one after the other: KEZ Viewer asks",
    "  for each next volume. A file that begins in an earlier",
    "  volume is extracted from the first one (Prev).",
    "  A garbled file asks for its password once; Alt+P forgets",
    "  it. Garbling only hides the data from a casual look.",
    "",
    "               Colours",
    "",
    "  /c1 and /c2 choose the colour schemes of the shells, /cm",
    "  black and white, /cl a laptop screen. Set DEDID to the",
    "  options you always want.",
    "",
    "               Starting",
    "",
    "  KEZVIEW [/vX] [/dY] [/sZ] [/cC] [/m] [/Wname] [/3] [/8]",
    "          archive[.KEZ]",
    "",
    "  \n/vX   \n drive X for the files of View",
    "  \n/dY   \n drive Y for the work of Delete and Rename",
    "  \n/sZ   \n first order: 1 names, 3 extensions, 5 sizes,",
    "           7 dates (2, 4, 6, 8 descending), 9 unsorted",
    "  \n/cC   \n colours: 1, 2, m (B&W) or l (Laptop)",
    "  \n/m    \n no line cache: less memory, slower scrolling",
    "  \n/Wname\n the viewer for files that are no archive",
    "  \n/3    \n no 80386 code",
    "  \n/8    \n 25 lines, no screen checks",
    "",
    "  Drives map to host directories: C: is /, H: your home,",
    "  T: the temporary directory; KEZ_DRIVES adds others, as",
    "  D=/mnt/data;T=/var/tmp. A name that begins with / is a",
    "  host path.",
    "",
    "               Settings",
    "",
    "  DEDID      the options you always want",
    "  NO_COLOR   black and white unless /c says otherwise",
    "  COLORTERM  truecolor or 24bit: the exact CGA colours",
    "  KEZ_MOUSE  off leaves the mouse to the terminal",
    "  KEZ_COLORS 16 or 24bit    KEZ_WIDTH 80: 80 columns only",
    "  KEZ_EMS, KEZ_XMS  simulated memory in KB",
    "  KEZ_CODEPAGE  code page of the names: 437, 850 or 866",
    "",
    "                  Press Enter to close",
};

}  // namespace

// Walks the table once and adds one line per entry, so the line count is kHelpLines whatever the
// placeholders turn into.
std::string HelpText() {
  std::string text;
  // Counts the placeholders already filled: the first kModule entry shows module 0, the next one
  // module 1, and so on in table order.
  int module = 0;
  for (int i = 0; i < kHelpLines; ++i) {
    // The CR goes before each line but the first, so it separates lines and does not end them: 162
    // lines carry 161 CRs, and an empty entry shows as two CRs in a row.
    if (i > 0) text += '\r';
    // Compares pointers, which works because the table holds the address of kRule itself; a
    // comparison of the characters is neither needed nor meant.
    if (kLines[i] == kRule) {
      text.append(kRuleLength, kRuleCharacter);
    } else if (kLines[i] != kModule) {
      text += kLines[i];
    } else if (module < sfx::kModuleCount) {
      // The longest line at present has 27 + 31 = 58 characters and its closing zero. A longer one
      // would be cut by snprintf and not run past the buffer.
      char line[64];
      // The 13 leading blanks put the module names under the text of the SFX entry. The size is
      // cast because snprintf does not convert its arguments, and %u needs an unsigned int
      // whatever type the table uses.
      std::snprintf(line, sizeof line, "             %-5s %5u B %s", kModules[module].name,
                    unsigned(sfx::kSfxModuleTable[module].unpacked_size),
                    kModules[module].abilities);
      text += line;
      // Moves on only after a module was printed. A kModule entry beyond the last module adds just
      // its CR, an empty line, and neither table is read past its end; an entry too few would
      // leave the last module out of the help.
      ++module;
    }
  }
  return text;
}

bool ShowHelp() {
  // The order matters: ShowHelp tests for button 2, counted from 1, so Manual has to stay second.
  static constexpr std::string_view kButtons[] = {"  OK", "Manual"};
  // The string HelpText returns is a temporary that lives until this whole expression is done, so
  // it outlasts the window.
  return TextWindow("Help", kButtons, HelpText()) == 2;
}

}  // namespace kez
