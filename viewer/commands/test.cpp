#include "viewer/commands/test.h"

#include <string>

#include "archive/format.h"
#include "viewer/commands/melt.h"

namespace kez {

MemberResult TestMember(uint16_t index, UserDialogs& d, CommandPanel& panel) {
  const FileEntry member = LoadMember(index);
  g_extraction.name_buffer = ReadFullName(d, member);
  switch (CheckMember(d, panel, member)) {
    case CheckOutcome::kNoData:
    case CheckOutcome::kVolumeLabel:
      return kMemberDone;
    case CheckOutcome::kSkip:
      return kMemberSkipped;
    case CheckOutcome::kStop:
      return kMemberStop;
    case CheckOutcome::kProceed:
      break;
  }
  // The box shows the name the member was tested under, not what a later read puts there.
  const std::string name = g_extraction.name_buffer;
  DecodingContext context;
  context.progress_lines[0] = name;
  context.progress_line_count = 1;
  panel.Redraw();
  const MemberResult decoded = DecodeMember(d, panel, member, ExtractMode::kTest, context);
  if (decoded != kMemberDone) return decoded;
  if (!CrcPassed(context)) {
    const MemberResult answer = CrcErrorBox(d, name);
    panel.Redraw();
    return answer;
  }
  if (!(member.flags & kFlagVolume)) return kMemberDone;
  ContinuedOutput continued;
  continued.context = &context;
  continued.crc_error_name = [] { return g_extraction.name_buffer; };
  const MemberResult parts = VolumeContinuation(d, panel, ExtractMode::kTest, member, continued);
  // Every part passed: the store holds another volume now, so the batch ends here.
  return parts == kMemberDone ? kMemberStop : parts;
}

void TestCommand(UserDialogs& d, CommandPanel& panel) {
  BeginSelection();
  g_melt.overwrite_all = false;
  SelectionBatch(panel, [&](uint16_t index) { return TestMember(index, d, panel); });
  EndSelection(panel);
}

}  // namespace kez
