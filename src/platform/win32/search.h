// An open search of the Windows platform, and the table of open searches
// that the resolution's hint rule looks through (resolution.h). The
// searches themselves, DosFindFirst, DosFindNext and DosFindClose, are in
// searches.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/common/search_handles.h"
#include "platform/platform.h"
#include "platform/win32/location.h"

namespace vek::win32 {

struct Search {
  HANDLE find = INVALID_HANDLE_VALUE;  // open while scanning
  Location directory;                  // the directory searched, or holding the one entry
  std::string pattern;
  uint16_t mask = 0;
  SearchFields fields = kSearchFieldsAll;
  std::string latest;  // the name of the latest result, for the hint
  WIN32_FIND_DATAW data;

  ~Search() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

// The open searches by handle.
host::SearchHandles<Search>& open_searches();

}  // namespace vek::win32
