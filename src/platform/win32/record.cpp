// Search records from find data (see record.h).
#include "platform/win32/record.h"

#include <winioctl.h>

#include <cstring>
#include <optional>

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

// A file time of 0 is a stamp that the volume does not keep.
std::optional<ExactStamp> exact_stamp(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return std::nullopt;
  return exact_of_file_time(time);
}

// The reparse data's layouts (REPARSE_DATA_BUFFER of the driver kit): a
// header, then for a symbolic link and a junction the offsets and lengths
// (in bytes) of two names in the path buffer that follows (after a flags
// word for a symbolic link); for the Linux subsystem's link (and Wine's) a
// version word and the target in UTF-8.
struct ReparseHeader {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
};
struct ReparseNames {
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kTagLinuxSymlink = 0xA000001D;  // IO_REPARSE_TAG_LX_SYMLINK

// A name out of the path buffer; empty when it does not lie within.
std::wstring name_in(const unsigned char* buffer, std::size_t size, USHORT offset, USHORT length) {
  if (offset % 2 != 0 || length % 2 != 0 || std::size_t{offset} + length > size) return {};
  std::wstring name(length / 2u, L'\0');
  std::memcpy(name.data(), buffer + offset, length);
  return name;
}

void target_from_names(const unsigned char* data, std::size_t size, std::size_t path_at,
                       std::string* target) {
  if (path_at > size) return;
  ReparseNames names;
  std::memcpy(&names, data + sizeof(ReparseHeader), sizeof names);
  const unsigned char* path = data + path_at;
  std::size_t path_size = size - path_at;
  std::wstring shown = name_in(path, path_size, names.print_offset, names.print_length);
  if (shown.empty()) {
    shown = name_in(path, path_size, names.substitute_offset, names.substitute_length);
    // An NT path's prefix ("\??\C:\dir") is not part of what the link names.
    if (shown.compare(0, 4, L"\\??\\") == 0) shown.erase(0, 4);
  }
  append_utf8(shown, target);
}

}  // namespace

void read_link_target(const std::wstring& path, std::string* target) {
  target->clear();
  HANDLE link = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link == INVALID_HANDLE_VALUE) return;
  // Room for the largest reparse data there is (16 KiB), kept for the
  // next link.
  static unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD size = 0;
  BOOL read =
      DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &size, nullptr);
  CloseHandle(link);
  if (!read || size < sizeof(ReparseHeader)) return;
  ReparseHeader header;
  std::memcpy(&header, data, sizeof header);
  constexpr std::size_t kNamesEnd = sizeof(ReparseHeader) + sizeof(ReparseNames);
  constexpr std::size_t kVersionEnd = sizeof(ReparseHeader) + sizeof(ULONG);
  switch (header.tag) {
    case IO_REPARSE_TAG_SYMLINK:
      target_from_names(data, size, kNamesEnd + sizeof(ULONG), target);
      break;
    case IO_REPARSE_TAG_MOUNT_POINT: target_from_names(data, size, kNamesEnd, target); break;
    case kTagLinuxSymlink:
      if (size >= kVersionEnd)
        target->assign(reinterpret_cast<const char*>(data) + kVersionEnd, size - kVersionEnd);
      break;
    default: break;
  }
}

void fill_record(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record) {
  record->name.clear();
  append_utf8(data.cFileName, &record->name);
  fill_all_but_name(data, fields, record);
}

void fill_all_but_name(const WIN32_FIND_DATAW& data, SearchFields fields, SearchRecord* record) {
  // The name stays.
  std::string name = std::move(record->name);
  record->clear();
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
  if (fields & kSearchFieldsExactStamps) {
    record->exact_write = exact_stamp(data.ftLastWriteTime);
    record->exact_access = exact_stamp(data.ftLastAccessTime);
    record->exact_creation = exact_stamp(data.ftCreationTime);
  }
}

}  // namespace vek::win32
