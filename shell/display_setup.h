// What the display set-up writes into Config.ini.
#pragma once
#include <string>

// The new text of a Config.ini with VIDEOGUID and VIDEODRIVER set in [COMPONENTS],
// read as the server reads it (a section ends at its first blank line). Every such
// line there is replaced (the server takes the last of several); missing ones are
// added at the end of the last [COMPONENTS] section, or in a new one at the end.
// Every other byte stays.
std::string RecordDisplayDevice(const std::string& bytes, const std::string& guid, int driver);
