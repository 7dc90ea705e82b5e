// How the back ends set up the simulated memory drivers (machine.cpp calls these).
#pragma once

namespace ems {
// Installs the EMS driver with that many KB of expanded memory (0: no driver), all pages free.
void Configure(int kb);
}  // namespace ems

namespace xms {
// Installs the XMS driver with that many KB of extended memory and of upper memory for UMBs
// (xms_kb 0: no driver).
void Configure(int xms_kb, int umb_kb);
}  // namespace xms
