// Lookup of a name without regard to case, served from a listing of the directory kept in
// memory. Reading a whole directory for every name that does not exist as written made
// extraction into one directory quadratic; here a directory is read once, our own creates,
// renames and deletes keep its listing current, and a changed modification time of the
// directory (someone else changed it) has it read again.
//
// Layer-internal: paths.cpp and confined_paths.cpp look names up through it, dos_files.cpp
// and confined_paths.cpp report their own changes to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::listing {

// The host name of the entry of the directory whose code-page form equals the code-page
// name without regard to case (the first such name in byte order), or nothing. The
// directory is given open (dir_fd) or by its host path. Host names without a form in the
// code page are never found.
std::optional<std::string> FindIgnoringCase(const std::string& host_directory,
                                            std::string_view oem);
// The same for a directory held open, where the listing answers for the exact host name as
// well: exact when an entry of that very name is listed, else the case variant as above.
// *listed is false when the directory could not be listed (no read permission): the caller
// then asks the host about the exact name itself. *settled (when given) tells whether nobody
// but us changed the directory since the last look (its entries, its permissions, or its
// removal all change its status time): files made ahead in it are still as good as a create
// now would be.
std::optional<std::string> Find(int dir_fd, std::string_view oem, std::string_view exact,
                                bool* listed, bool* settled = nullptr);

// We changed the directory ourselves: removed (empty: nothing) left it, added (empty:
// nothing) came into it. A listing held for it is brought up to date and stays valid
// under the directory's new modification time.
void Changed(int dir_fd, std::string_view removed, std::string_view added);
void Changed(const std::string& host_directory, std::string_view removed, std::string_view added);
// The same for a change named by the host path of the entry itself.
void ChangedEntry(const std::string& host_path, bool removed);

// Drops every listing (the code page or the drive table changed).
void ForgetAll();

}  // namespace platform::listing
