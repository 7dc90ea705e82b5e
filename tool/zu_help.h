// ZU's help, shown in pages when no archive is named.
#pragma once

namespace zu {

void ShowHelp();

}  // namespace zu
