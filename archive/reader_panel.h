// What the reader asks of the viewer around reading an archive's headers: the file panel
// and the password remembered for the previous archive belong to the viewer, but their
// state must follow every archive read.
#pragma once

#include <string_view>

#include "archive/panel_texts.h"

namespace kez {

class ReaderPanel {
 public:
  virtual ~ReaderPanel() = default;

  // Before the headers are read: free the panel's line cache, forget the remembered
  // password, and take the window title.
  virtual void ReadingStarts(std::string_view title) = 0;
  // After the headers were read (g_archive holds count and totals): clear the selection,
  // put the cursor and the first visible line on the first member, sort by the initial
  // order of the command line, allocate the line cache (LineCacheSize) unless the command
  // line turned it off, and take the archive lines.
  virtual void ReadingDone(const ArchiveLines& lines) = 0;
  // Draws the panel over whatever box covered it.
  virtual void Redraw() = 0;
};

}  // namespace kez
