// DBVIEW.EXE: shows a dBASE III table full-screen, one record a line. "DBVIEW file.DBF".
#include <cstdio>
#include <string>

#include "outside/dbview/dbf_table.h"
#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  const std::vector<std::string>& arguments = platform::Arguments();
  if (arguments.size() < 2) {
    std::fputs("Usage: DBVIEW file.DBF\n", stderr);
    return 1;
  }
  kez::wpview::Document file;
  std::string error;
  if (!kez::wpview::LoadDocument(arguments[1], &file, &error)) {
    std::fprintf(stderr, "DBVIEW: %s\n", error.c_str());
    return 1;
  }
  kez::dbview::Table table;
  if (!kez::dbview::ReadTable(file.bytes, &table, &error)) {
    std::fprintf(stderr, "DBVIEW: %s: %s\n", arguments[1].c_str(), error.c_str());
    return 1;
  }
  std::string title = file.title + "  " + std::to_string(table.records) + " records";
  if (table.records < table.declared_records) {
    title += " of " + std::to_string(table.declared_records) + " (the file is cut short)";
  }
  return kez::wpview::RunViewer(kez::wpview::LinesDocument(title, std::move(table.rows), std::move(file.bytes)));
}
