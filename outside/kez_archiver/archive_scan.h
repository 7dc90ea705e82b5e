// Reading an existing archive's headers, for listing, testing, extracting and for carrying
// its members over when the archive is rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/dos_files.h"

namespace kez::archiver {

struct StoredHeader {
  HeaderFields fields;
  std::string name;  // as stored
  std::string comment;
  uint32_t position = 0;        // of the id bytes
  std::vector<uint8_t> record;  // the whole record: id to the 0 that ends the extended headers
  uint32_t data_position = 0;   // members: where the compressed data starts
};

struct ScannedArchive {
  StoredHeader main;
  std::vector<StoredHeader> members;
};

// Finds the main header (within the first 25,000 bytes, also behind a prefix) and reads every
// header up to the end marker, checking ids, sizes and header CRCs. Returns false and sets
// *error when the file is not an archive or a header is damaged.
bool ScanArchive(dos::Handle file, ScannedArchive* archive, std::string* error);

// One volume of an archive (a plain archive is a set of one), open and scanned.
struct Volume {
  std::string name;
  dos::Handle handle = dos::kNoHandle;
  ScannedArchive archive;
};
// Opens and scans the named archive; on failure *error names the problem and nothing is open.
bool OpenVolume(const std::string& name, Volume* volume, std::string* error);
void CloseVolume(Volume* volume);
// The name of the volume that follows in the set, or empty when this one is the last: its
// main header has flag 0x04 and a file of the next volume name exists.
std::string FollowingVolume(const Volume& volume);

// What an existing archive holds that a rewrite would lose: a prefix (a self-extracting
// program in front of it) or extended headers of its main header. Empty when nothing.
std::string WhatARewriteWouldLose(const ScannedArchive& old);

// Reads exactly n bytes at position; false on a short read.
bool ReadAt(dos::Handle file, uint32_t position, void* out, size_t n);

}  // namespace kez::archiver
