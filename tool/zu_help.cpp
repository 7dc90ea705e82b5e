/*
 * Prints the help as three pages: commands and switches, the modules with their sizes, then
 * examples and exit codes. ShowHelp calls MoreHelp between the pages in paged mode and returns at
 * the first no. The texts repeat behaviour that lives elsewhere, such as the exit codes and output
 * names of RunSfxCommand, so a change there needs one here.
 */
#include "tool/zu_help.h"

#include <stdio.h>

#include "sfx/module_console.h"
#include "sfx_module_values.h"

namespace zu {
namespace {

// Every page but the last ends with the question; N ends the help.
bool MoreHelp() {
  sfx::Print("More help? ");
  return sfx::AskYesNo();
}

}  // namespace

void ShowHelp(bool paged) {
  // This page has 24 lines, so the question lands on the 25th; on a screen of 25 rows one more
  // line would push the first one off the top.
  sfx::Print(
      "Usage: EXKEZ [-command] [-switch(s)] archive [directory\\] [file(s)]\n"
      "\n"
      "Commands:\n"
      "  e   Extract files\n"
      "  l   List archive content\n"
      "  t   Test archive content\n"
      "  v   Verbosely list content\n"
      "  x   eXtract files with pathname (default)\n"
      "  s0  Removes a SFX module\n"
      "  sw  Creates Nib SFX module\n"
      "  st  Creates Mote SFX module\n"
      "  sp  Creates Speck SFX module\n"
      "  sd  Creates Elfin SFX module\n"
      "  ss  Creates Midge SFX module\n"
      "Switches:\n"
      "  c   skip time stamp Check\n"
      "  f   Freshen existing files\n"
      "  g   unGarble with password\n"
      "  i   no progress Indicator\n"
      "  n   only New files (not exist)\n"
      "  p   match with Pathname\n"
      "  u   Update files (new + newer)\n"
      "  y   assume Yes on queries\n"
      "  3   suppress 32-bit arithmetic on 80386\n");
  // Without paging the short circuit skips MoreHelp, so nothing is asked and no answer is awaited.
  if (paged && !MoreHelp()) return;
  // Row 0 is Nib and row 4 is Midge, the module numbers of SfxCommand less one. Taking the sizes
  // from the table keeps this page in step with the modules that LoadModule unpacks.
  const auto& t = sfx::kSfxModuleTable;
  // The arguments must follow the order of the lines; %6u keeps the descriptions aligned for sizes
  // of up to six digits.
  printf(
      "The SFX modules, written in front of the archive by the s commands:\n"
      "\n"
      "  -sw  Nib   %6u bytes  extracts every file with its path; no command line\n"
      "  -st  Mote  %6u bytes  extracts, lists and tests, with the switches above\n"
      "  -sp  Speck %6u bytes  as Mote, with real 32-bit arithmetic on an 80386 or later\n"
      "  -sd  Elfin %6u bytes  as Speck, for archives split across volumes\n"
      "  -ss  Midge %6u bytes  as Elfin, with a compressed installation program that runs\n"
      "                            when the archive is started without arguments; its .SFX\n"
      "                            file, made by MIDGESFX, follows -ss (-ssSETUP.SFX)\n",
      t[0].unpacked_size, t[1].unpacked_size, t[2].unpacked_size, t[3].unpacked_size,
      t[4].unpacked_size);
  if (paged && !MoreHelp()) return;
  // The last page, so no question follows. The -s0 example gets its old name back because that
  // ended in .KEZ: MY.ARC would become MY.EXE and then MY.KEZ.
  sfx::Print(
      "Examples:\n"
      "\n"
      "  zu MY.KEZ               extracts MY.KEZ with the stored paths\n"
      "  zu -e MY.KEZ OUT/       extracts without paths into the folder OUT\n"
      "  zu -l MY.KEZ '*.TXT'    lists the .TXT members\n"
      "  zu -t '*.KEZ'           tests every archive in this folder (quoted: the\n"
      "                          shell would expand the pattern itself)\n"
      "  zu -sw MY.KEZ           makes MY.EXE with the Nib module\n"
      "  zu -ssSETUP.SFX MY.KEZ  makes MY.EXE with Midge and the routine SETUP.SFX\n"
      "  zu -s0 MY.EXE           gives MY.KEZ back\n"
      "  zu -l MY.EXE            looks inside any self-extracting archive without\n"
      "                          running it (-t tests it the same way)\n"
      "\n"
      "An archive made with -sw (Nib) takes no options at all: run, it extracts\n"
      "everything. The other modules take the commands and switches above.\n"
      "\n"
      "Questions are read from standard input. Without a terminal there, an\n"
      "overwrite is answered N, making a directory and going on Y.\n"
      "Exit codes: 0 all done; 1 a header or CRC error, a garbled file without\n"
      "its password, or a file not written; 6 archive not found or no archive;\n"
      "7 an output not created or left as it was (N to Overwrite or Create);\n"
      "8 an I/O error or method 4 in an SFX command; 10 bad .SFX file;\n"
      "11 a file name given matched no member.\n");
}

}  // namespace zu
