// Search records from find data (see record.h).
#include "platform/win32/record.h"

#include "platform/win32/stamps.h"
#include "platform/win32/text.h"

namespace vek::win32 {
namespace {

constexpr DWORD kTakenAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DEVICE;
constexpr DWORD kNameSurrogate = 0x20000000;  // the tag bit of IsReparseTagNameSurrogate

bool stands_for_another_name(const WIN32_FIND_DATAW& data) {
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  DWORD tag = data.dwReserved0;
  return tag == 0 || (tag & kNameSurrogate) != 0;
}

void set_stamp(const FILETIME& time, int32_t* date, uint16_t* clock) {
  host::PackedStamp stamp = pack_file_time(time);
  *date = stamp.date;
  *clock = stamp.time;
}

}  // namespace

void fill_record(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record) {
  record->name.clear();
  append_utf8(data.cFileName, &record->name);
  fill_all_but_name(data, fields, record);
}

void fill_all_but_name(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record) {
  std::string name = std::move(record->name);
  *record = SearchRecord{};
  record->name = std::move(name);

  uint16_t attributes = static_cast<uint16_t>(data.dwFileAttributes & kTakenAttributes);
  if (stands_for_another_name(data)) attributes |= kAttrLink;
  record->attributes = attributes;
  if (!(attributes & kAttrDirectory)) {
    record->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    record->allocated_size = record->size;
  }
  if (fields & kSearchFieldsWriteStamp)
    set_stamp(data.ftLastWriteTime, &record->write_date, &record->write_time);
  if (fields & kSearchFieldsAccessStamp)
    set_stamp(data.ftLastAccessTime, &record->access_date, &record->access_time);
  if (fields & kSearchFieldsCreationStamp)
    set_stamp(data.ftCreationTime, &record->creation_date, &record->creation_time);
}

}  // namespace vek::win32
