// DBVIEW.EXE: shows a dBASE III table full-screen, one record a line. "DBVIEW file.DBF".
#include <cstdio>
#include <string>

#include "outside/dbview/dbf_table.h"
#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, "Usage: DBVIEW file.DBF\n", "DBVIEW 1.1 (stand-in of the KEZ tools)\n"))
    return 0;
  kez::wpview::Document file;
  if (!kez::wpview::LoadArgumentFile("DBVIEW", "DBVIEW file.DBF", &file)) return 1;
  kez::dbview::Table table;
  std::string error;
  if (!kez::dbview::ReadTable(file.bytes, &table, &error)) {
    std::fprintf(stderr, "DBVIEW: %s: %s\n", file.title.c_str(), error.c_str());
    return 1;
  }
  std::string title = file.title + "  " + std::to_string(table.records) + " records";
  if (table.records < table.declared_records) {
    title += " of " + std::to_string(table.declared_records) + " (the file is cut short)";
  }
  kez::wpview::Document shown = kez::wpview::LinesDocument(title, std::move(table.rows), std::move(file.bytes));
  shown.fixed_lines = kez::dbview::kHeadingRows;
  return kez::wpview::RunViewer(shown);
}
