// The current-header variables: the fields of the header last read, or of the member about
// to be decoded (reloaded from its FileEntry).
#pragma once

#include <cstdint>

#include "archive/file_store.h"
#include "archive/format.h"

namespace kez {

struct CurrentHeader {
  uint16_t basic_header_size = 0;
  uint32_t header_crc = 0;
  HeaderFields fields;
};

// The one instance, shared by the reader, the extraction driver and the decoders.
extern CurrentHeader g_current_header;

// The header's fields between a member's FileEntry and the current-header variables: the
// reader stores what it read into the record, an operation loads a record back before it
// decodes the member. One mapping for both ways, so that a field is never copied one way
// only. Inline: the reader stores every member's fields.
inline void StoreHeaderFields(const CurrentHeader& h, FileEntry* e) {
  const HeaderFields& f = h.fields;
  e->basic_header_size = h.basic_header_size;
  e->header_crc = h.header_crc;
  e->first_header_size = f.first_header_size;
  e->archiver_version = f.archiver_version;
  e->minimum_version = f.minimum_version;
  e->host_os = f.host_os;
  e->flags = f.flags;
  e->method = f.method;
  e->file_type = f.file_type;
  e->date_time = f.date_time;
  e->compressed_size = f.compressed_size;
  e->original_size = f.original_size;
  e->file_crc = f.file_crc;
  e->file_spec_position = f.file_spec_position;
  e->attributes = f.attributes;
  e->host_data = f.host_data;
  e->password_modifier = f.password_modifier;
}

// The record keeps no start position: a member loaded from it starts at 0.
inline void LoadHeaderFields(const FileEntry& e, CurrentHeader* h) {
  HeaderFields& f = h->fields;
  h->basic_header_size = e.basic_header_size;
  h->header_crc = e.header_crc;
  f.first_header_size = e.first_header_size;
  f.archiver_version = e.archiver_version;
  f.minimum_version = e.minimum_version;
  f.host_os = e.host_os;
  f.flags = e.flags;
  f.method = uint8_t(e.method);
  f.file_type = uint8_t(e.file_type);
  f.date_time = e.date_time;
  f.compressed_size = e.compressed_size;
  f.original_size = e.original_size;
  f.file_crc = e.file_crc;
  f.file_spec_position = e.file_spec_position;
  f.attributes = e.attributes;
  f.host_data = e.host_data;
  f.password_modifier = e.password_modifier;
  f.start_position = 0;
}

}  // namespace kez
