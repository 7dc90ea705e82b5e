#include "archive/member_io.h"

#include "archive/archive_input.h"

namespace kez {

uint32_t ArchivePosition(const DecodingContext& context) {
  uint32_t position = 0;
  dos::SeekFile(context.archive, 0, dos::SeekFrom::kCurrent, &position);
  return position;
}

size_t ReadArchive(DecodingContext& context, uint8_t* data, size_t n) {
  size_t total = 0;
  while (total < n) {
    size_t got = 0;
    if (dos::ReadFile(context.archive, data + total, n - total, &got) != dos::kOk || got == 0)
      break;
    total += got;
  }
  return total;
}

void ReadArchiveFully(DecodingContext& context, uint8_t* data, size_t n) {
  for (;;) {
    uint32_t position = ArchivePosition(context);
    if (ReadArchive(context, data, n) == n) return;
    // The prompt ends the program unless the user asks to read again; it puts this
    // stream, not the archive's header stream, back where the read began.
    ReadErrorPrompt(*context.dialogs, context.archive, position);
  }
}

bool WriteOutput(DecodingContext& context, const uint8_t* data, size_t n) {
  dos::Stream* out = context.output;
  return out != nullptr && dos::StreamWrite(out, data, n) == n;
}

void DiscardOutput(DecodingContext& context) {
  if (context.output == nullptr) return;
  dos::StreamClose(context.output);
  context.output = nullptr;
  if (!context.output_path.empty()) dos::DeleteFile(context.output_path);
}

}  // namespace kez
