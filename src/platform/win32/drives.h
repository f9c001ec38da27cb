// The drives and the current directory on Windows (the Linux platform has
// one drive, C:, in posix/drives.cpp). Every drive letter that the system
// has (GetLogicalDrives) names a drive; each keeps its own current
// directory, as the command prompt does. The current directory may also lie
// on a share (\\server\share\dir, as when cmd.exe is started there with
// pushd or from Explorer): then the share is the current drive, without a
// letter. DosQCurDisk answers 0 for it, DosQCurDir the path below the
// share's root, a path that begins with "\" starts at the share's root,
// and relative paths resolve against it, so that a listing there works as
// it does on a drive.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/location.h"

namespace vek::win32 {

bool drive_exists(char letter);
// The current directory; nothing when the system's answer has no form that
// a path can be resolved against.
std::optional<Location> current_location();
// The current directory of a drive (the current one's, or the one that the
// system keeps for another letter); nothing for a drive that does not
// exist.
std::optional<Location> current_location_on(char letter);

// The current directory that every service takes from now on in the place
// of the system's, none: the system's again (testing.h).
void set_current_directory_override(std::optional<std::string> path);

}  // namespace vek::win32
