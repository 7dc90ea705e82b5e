// The files behind a decoding context: reads of the member's compressed data from the
// archive and writes to the output stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/decoding.h"

namespace kez {

// The archive's file position.
uint32_t ArchivePosition(const DecodingContext& context);
// Reads up to n bytes; returns what arrived (a short read is not retried).
size_t ReadArchive(DecodingContext& context, uint8_t* data, size_t n);
// Reads exactly n bytes, going through the read-error prompt until they have all arrived.
void ReadArchiveFully(DecodingContext& context, uint8_t* data, size_t n);
// Writes n bytes to the output stream; false when the write failed.
bool WriteOutput(DecodingContext& context, const uint8_t* data, size_t n);
// Closes the output stream and deletes its file; nothing when there is no output. With an
// empty output path the caller deletes the file itself (it knows it by more than a path).
void DiscardOutput(DecodingContext& context);

}  // namespace kez
