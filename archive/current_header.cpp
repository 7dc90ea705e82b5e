#include "archive/current_header.h"

namespace kez {

CurrentHeader g_current_header;

}  // namespace kez
