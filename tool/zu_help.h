// ZU's help, shown in pages when no archive is named.
#pragma once

namespace zu {

// paged: each page but the last ends with "More help? [Y/N]" (ZU without an archive);
// otherwise every page is printed at once (--help).
void ShowHelp(bool paged);

}  // namespace zu
