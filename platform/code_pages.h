// The OEM code pages that DOS names and texts may be written in (437, 850, 866). Their
// lower half (00h to 7Fh) is ASCII; only the upper half differs.
#pragma once

#include <cstdint>
#include <string>

namespace codepage {

// Unicode code points of bytes 80h to FFh of the page (index byte - 80h); nullptr when the
// layer does not know the page.
const char32_t* UpperHalf(int page);

// The byte of the page that stands for a code point; -1 when the page has none.
int ByteOf(int page, char32_t code_point);

// Appends a code point as UTF-8.
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace codepage
