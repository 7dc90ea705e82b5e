// DBVIEW.EXE: shows a dBASE III table full-screen, one record a line. "DBVIEW file.DBF".
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "outside/dbview/dbf_table.h"
#include "outside/wpview/document.h"
#include "outside/wpview/text_viewer.h"
#include "platform/console_text.h"
#include "platform/machine.h"
#include "platform/standard_options.h"

namespace {

// The table's rows for the viewer, each made as it is shown.
class TableRows final : public kez::wpview::LineSource {
 public:
  explicit TableRows(kez::dbview::Table table) : table_(std::move(table)) {}
  size_t Count() const override { return kez::dbview::TableRowCount(table_); }
  std::string Line(size_t index) const override {
    return kez::dbview::TableRow(table_, bytes, index);
  }
  std::span<const uint8_t> bytes;

 private:
  kez::dbview::Table table_;
};

}  // namespace

int main(int argc, char** argv) {
  platform::InitHost(argc, argv);
  if (platform::AnswerStandardOption(argc, argv, "Usage: DBVIEW file.DBF\n",
                                     "DBVIEW 1.1 (stand-in of the KEZ tools)\n"))
    return 0;
  kez::wpview::Document file;
  if (!kez::wpview::LoadArgumentFile("DBVIEW", "DBVIEW file.DBF", &file)) return 1;
  kez::dbview::Table table;
  std::string error;
  if (!kez::dbview::ReadTable(file.bytes, &table, &error)) {
    std::fprintf(stderr, "DBVIEW: %s: %s\n", console_text::Name(file.title).c_str(), error.c_str());
    return 1;
  }
  std::string title = file.title + "  " + std::to_string(table.records) + " records";
  if (table.records < table.declared_records) {
    title += " of " + std::to_string(table.declared_records) + " (the file is cut short)";
  }
  // The rows point into the file's bytes, which the document holds from here on.
  auto rows = std::make_unique<TableRows>(std::move(table));
  TableRows* source = rows.get();
  kez::wpview::Document shown =
      kez::wpview::LinesDocument(title, std::move(rows), std::move(file.bytes));
  source->bytes = shown.bytes;
  shown.fixed_lines = kez::dbview::kHeadingRows;
  return kez::wpview::RunViewer(shown);
}
