// The reports of F6 and Shift+F6, written beside the archive: a dBASE III database with a
// record per selected member (".DBF") and a list of the selected members' names (".LST"),
// an ordering list for the archiver. Neither changes the archive or the selection.
//
// A report never destroys what it replaces before it is complete: after " Over" the new
// report is written beside the old one under a name of its own and put in its place only
// when it is whole; a cancel or a failure deletes it and leaves the old report as it was.
#pragma once

#include <string>
#include <string_view>

#include "archive/reader_panel.h"
#include "archive/user_dialogs.h"

namespace kez {

// The archive's path with the extension of its file name replaced by extension (".DBF");
// a file name that begins with its only "." becomes "N" and the extension, one without a
// "." gets the extension appended.
std::string ReportName(std::string_view archive_path, std::string_view extension);

void DatabaseCommand(UserDialogs& dialogs, ReaderPanel& panel, uint16_t cursor_index);
void ListCommand(UserDialogs& dialogs, ReaderPanel& panel);

void DatabaseKey();  // F6
void ListKey();      // Shift+F6

}  // namespace kez
