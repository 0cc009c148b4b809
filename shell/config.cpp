/*
 * Loads the game's folders and machine settings and writes them back. Load first lets SetUpPerUser
 * settle which Config.ini applies, then creates the file if it will not open, and hands each
 * content line to the reader of the section it stands in. Those readers fill the Config members,
 * or gAutoLaunch for the demonstration settings, and Write prints the current values in a layout
 * Load can read again. In per-user mode the replay, log and save folders are also moved below the
 * user's data folder, and Load ends by writing the moved paths out.
 */
#include "shell/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/clamp.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "presentation/message_display.h"
#include "shell/autolaunch.h"

Config gConfig;

namespace {

Config::PlatformAnswers gAnswers;

// Longest config= word taken: a longer one is ignored rather than cut, since a cut
// path would name another file.
constexpr size_t kMaxConfigPathChars = 255;

// kNone means the reader stands between sections and is looking for a header.
enum Section { kNone, kComponents, kInstall, kAutoLaunch, kVersion };

// The word after `option` up to the first blank, or empty when absent.
std::string WordAfter(const char* command_line, const char* option, bool* present) {
  // The search is case-sensitive and takes the first match. "config=My.ini sound=off" gives
  // "My.ini" for "config=", and a value containing a blank is cut at that blank.
  const char* at = std::strstr(command_line, option);
  *present = at != nullptr;
  if (!at) return {};
  const char* p = at + std::strlen(option);
  const char* end = p;
  while (*end && !AsciiIsSpace(*end)) ++end;
  return std::string(p, end);
}

// A text value: quoted keeps its case, unquoted arrives upper-cased. A quoted empty
// value ("") is read as the empty text.
bool ReadText(ConfigLine& cl, const char* key, char (&out)[ConfigLine::kLineChars]) {
  if (cl.ReadString(key, out)) return true;
  if (cl.MatchKey(key) && std::strcmp(cl.value, "\"\"") == 0) {
    out[0] = 0;
    return true;
  }
  return false;
}

// Makes every folder along a path, level by level, then the whole path.
void MakeFolderLevels(const std::string& path) {
  // For "C:\Docs\Game\" this makes "C:", "C:\Docs" and "C:\Docs\Game" in turn, then the full path.
  // MakeDir results are not looked at, so a level that cannot be made does not stop the loop. The
  // i > 0 test keeps a leading separator from asking for a folder with an empty name.
  for (size_t i = 0; i < path.size() && i < 1024; ++i)
    if ((path[i] == '\\' || path[i] == '/') && i > 0) plat::MakeDir(path.substr(0, i).c_str());
  plat::MakeDir(path.c_str());
}

}  // namespace

// The struct holds plain pointers and only those are copied, so the caller's strings must outlive
// their use here.
void Config::SetPlatformAnswers(const PlatformAnswers& answers) { gAnswers = answers; }
const Config::PlatformAnswers& Config::GetPlatformAnswers() { return gAnswers; }

void GetWindowsVersionName(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  CopyBounded(buffer, gAnswers.windowsVersion ? gAnswers.windowsVersion : "Unknown", size - 1);
}

bool IsUserAdministrator() { return gAnswers.administrator; }

// Names are joined without adding a separator, so both folders must already end in one: "Save\"
// and "a.dat" give "Save\a.dat". The target folder has to exist beforehand, since nothing here
// makes it.
void CopyFolderFiles(const char* source_folder, const char* target_folder) {
  if (!source_folder || !target_folder || !*source_folder || !*target_folder) return;
  std::vector<plat::DirEntry> entries;
  if (!plat::ListDir(source_folder, entries)) return;
  for (const auto& e : entries) {
    if (e.is_dir) continue;
    const std::string from = std::string(source_folder) + e.name;
    const std::string to = std::string(target_folder) + e.name;
    CopyFileBytes(from.c_str(), to.c_str());  // a file that cannot be opened is skipped
  }
}

// These defaults bypass StoreFolder, so each folder literal must carry its own final backslash.
// The in-game movie, school, commentary and two create-a-car folders have no Config.ini key and
// keep these values through Load.
Config::Config() {
  configPath.Init("Config.ini");
  seasonDir.Init("Season04\\");
  soundDir.Init("Audio\\");
  vehicleSoundDir.Init("Audio\\Vehicle\\");
  optionsAnimDir.Init("Options\\Movies\\");
  optionsFlagsDir.Init("Options\\Flags\\");
  optionsSoundsDir.Init("Audio\\Options\\");
  optionsDir.Init("Options\\");
  replayDir.Init("VCR\\");
  movieDir.Init("Movies\\");
  tracksDir.Init("Tracks\\");
  vehiclesDir.Init("Vehicles\\");
  driversDir.Init("Drivers\\");
  logDir.Init("Log\\");
  saveDir.Init("Save\\");
  musicDir.Init("Audio\\Music\\");
  inGameMovieDir.Init("Movies\\InTheGame\\");
  cameraEditorDir.Init("DevFiles\\CamEd\\");
  schoolDir.Init("School\\");
  commentaryDir.Init("Audio\\Commentary\\");
  createACarDir.Init("CreateACar\\");
  createACarSaveDir.Init("__CreateACar\\");
  gameDatabase.Init("game.gdb");
}

void Config::ResetForTest() {
  *this = Config();
  // StoreFolder's registrations are kept outside the object, so assigning a fresh Config does not
  // remove them.
  ClearTrustedFolders();
}

// Null leaves the member as it was. "Data" becomes "Data\", while an empty value stays empty,
// because a lone backslash would point at the root of the drive.
void Config::StoreFolder(OwnedString& member, const char* value) {
  if (!value) return;
  std::string v(value);
  if (!v.empty() && v.back() != '\\') v += '\\';
  member.Assign(v.c_str());
  // Comes after Assign, so the registered text is the one the member now holds, final backslash
  // included.
  TrustFolder(&member, member.CStr());  // the operator's own text: never escaped
}

void Config::ReadCommandLine(const char* command_line) {
  if (!command_line) return;
  bool present = false;
  const std::string config = WordAfter(command_line, "config=", &present);
  if (config.size() > kMaxConfigPathChars)
    SW_TRACE(1, "config= path longer than %zu characters ignored", kMaxConfigPathChars);
  else if (!config.empty())
    configPath.Assign(config.c_str());

  // A word containing "off" in any case turns sound off and any other word turns it on; without
  // the option the setting is left alone.
  std::string sound = WordAfter(command_line, "sound=", &present);
  if (!sound.empty()) {
    for (char& c : sound) c = AsciiToUpper(c);
    gSound.soundEnabled = sound.find("OFF") == std::string::npos;
  }

  // WordAfter is not used because a font name may contain blanks. msgfont="Arial Bold" gives Arial
  // Bold; without a closing quote the rest of the command line is taken, so an unquoted name has
  // to come last.
  if (const char* at = std::strstr(command_line, "msgfont=")) {
    const char* p = at + std::strlen("msgfont=");
    while (*p == '"') ++p;
    const char* end = std::strchr(p, '"');
    const std::string font = end ? std::string(p, end) : std::string(p);
    if (!font.empty()) messageFont.Assign(font.c_str());
    if (!font.empty()) gMessageDisplay.SetFont(font.c_str());
  }
}

// Per-user mode needs three things: one of the three version names below, a user who is not an
// administrator, and a documents folder. The flag is cleared first, so a repeated Load decides
// afresh.
void Config::SetUpPerUser() {
  char version[64];
  GetWindowsVersionName(version, sizeof version);
  perUserMode_ = false;
  if (std::strcmp(version, "Windows XP") != 0 && std::strcmp(version, "Windows NT") != 0 &&
      std::strcmp(version, "Windows 2000") != 0)
    return;
  if (IsUserAdministrator()) return;
  const char* docs = gAnswers.documentsFolder ? gAnswers.documentsFolder : "";
  if (!*docs) {
    SW_TRACE(1, "No documents folder: Config.ini stays beside the program");
    return;
  }
  perUserMode_ = true;
  const std::string user_dir = std::string(docs) + "\\" + "Stellwyn\\";
  const std::string user_config = std::string(docs) + "\\" + "Stellwyn\\" + "Config.ini";
  // With documents at "C:\Docs", the user's file is Config.ini in a subfolder of "C:\Docs". A new
  // subfolder receives a copy of the program's Config.ini. If the subfolder exists but the file
  // does not, Load creates it from the current values.
  if (!plat::IsDirectory(user_dir.c_str())) {
    MakeFolderLevels(user_dir);
    userDataDir.Assign(user_dir.c_str());
    configPath.Assign(user_config.c_str());
    if (!plat::PathExists(user_config.c_str())) CopyFileBytes("Config.ini", user_config.c_str());
  } else {
    userDataDir.Assign(user_dir.c_str());
    configPath.Assign(user_config.c_str());
  }
}

// In per-user mode the member must still hold its relative default, such as "VCR\", because the
// target path is the user data folder followed by that text.
void Config::StoreRedirectedFolder(OwnedString& member, const char* value) {
  if (!perUserMode_) {
    StoreFolder(member, value);
    return;
  }
  const std::string old = member.CStr();
  const std::string p = std::string(userDataDir.CStr()) + old;
  // The folder was made by an earlier run, whose closing Write put the full path into the user's
  // file, so the value read is stored as it stands.
  if (plat::PathExists(p.c_str())) {
    StoreFolder(member, value);
    return;
  }
  // First use: the folder is made, the existing files are copied into it, and the new path is
  // stored in place of the value from the line.
  MakeFolderLevels(p);
  CopyFolderFiles(old.c_str(), p.c_str());
  // CopyFolderFiles does not descend, so the create-a-car folder inside the save folder needs its
  // own copy. Both paths are cut to 511 characters.
  if (&member == &saveDir) {
    const std::string sub = (p + createACarSaveDir.CStr()).substr(0, 511);
    const std::string old_sub = (old + createACarSaveDir.CStr()).substr(0, 511);
    MakeFolderLevels(sub);
    CopyFolderFiles(old_sub.c_str(), sub.c_str());
  }
  StoreFolder(member, p.c_str());
}

// Tries the keys one after another and returns at the first that fits, so a line sets at most one
// member. A line with an unknown key changes nothing.
void Config::ReadComponents(ConfigLine& cl) {
  char text[ConfigLine::kLineChars] = {};  // "VIDEOGUID=," stores no item
  const struct {
    const char* key;
    OwnedString* member;
    bool redirected;
  } folders[] = {
      {"SEASONDIR", &seasonDir, false},       {"SOUNDDIR", &soundDir, false},
      {"VEHICLESOUND", &vehicleSoundDir, false}, {"OPTIONSANIM", &optionsAnimDir, false},
      {"OPTIONSFLAGS", &optionsFlagsDir, false}, {"OPTIONSSOUNDS", &optionsSoundsDir, false},
      {"OPTIONSDIR", &optionsDir, false},     {"MOVIEDIR", &movieDir, false},
      {"TRACKSDIR", &tracksDir, false},       {"VEHICLESDIR", &vehiclesDir, false},
      {"DRIVERSDIR", &driversDir, false},     {"MUSICDIR", &musicDir, false},
      {"REPLAYDIR", &replayDir, true},        {"LOGDIR", &logDir, true},
      {"SAVEDIR", &saveDir, true},            {"CAMERAEDITORRESOURCEDIR", &cameraEditorDir, false},
  };
  for (const auto& f : folders) {
    if (!ReadText(cl, f.key, text)) continue;
    if (f.redirected) StoreRedirectedFolder(*f.member, text);
    else StoreFolder(*f.member, text);
    return;
  }
  if (cl.ReadInts("GRIDSIZE", &gridSize)) {
    // A grid size of 60 becomes 48 and a negative one 0.
    ClampInt(&gridSize, 0, 48);
    return;
  }
  const struct {
    const char* key;
    int32_t* member;
  } ints[] = {{"CPURATING", &cpuRating}, {"SYSTEMRAM", &systemRam}, {"VIDEORAM", &videoRam},
              {"OBJDETAIL", &objDetail}, {"TEXDETAIL", &texDetail}};
  for (const auto& i : ints)
    if (cl.ReadInts(i.key, i.member)) return;
  const struct {
    const char* key;
    OwnedString* member;
  } firsts[] = {{"VIDEOGUID", &videoGuid}, {"GAME_DATABASE", &gameDatabase}};
  // Only the item before the first comma is kept. These are not folders, so they skip StoreFolder
  // and gain no backslash.
  for (const auto& f : firsts) {
    if (cl.ReadNamePair(f.key, text, sizeof text, nullptr, 0)) {
      if (std::strchr(cl.value, ',') == cl.value) text[0] = 0;  // an empty first item
      f.member->Assign(text);
      return;
    }
  }
  const struct {
    const char* key;
    int32_t* member;
  } more_ints[] = {{"VIDEODRIVER", &videoDriver}, {"VIDEOMODE", &videoMode}, {"VIDEOREFRESH", &videoRefresh}};
  for (const auto& i : more_ints)
    if (cl.ReadInts(i.key, i.member)) return;
  int32_t n = 0;
  if (cl.ReadInts("WINDOWEDMODE", &n)) {
    windowedMode = n != 0;
    return;
  }
  if (cl.ReadInts("RUNBENCHMARKS", &n)) {
    runBenchmarks = n != 0;
    return;
  }
  if (cl.ReadInts("FSAA", &fsaa)) return;
  if (cl.ReadBools("VSYNC", &vsync)) return;
  if (cl.ReadInts("VBSTRATEGY", &vbStrategy)) return;
  cl.ReadBools("SOUNDCARD", &soundCard);
}

// Both go through StoreFolder, and PrefixInstallSource relies on the final backslash this gives.
void Config::ReadInstall(ConfigLine& cl) {
  char text[ConfigLine::kLineChars];
  if (ReadText(cl, "INSTALLFROM", text)) StoreFolder(installFrom, text);
  else if (ReadText(cl, "INSTALLTO", text)) StoreFolder(installTo, text);
}

void Config::ReadAutoLaunch(ConfigLine& cl) {
  char text[ConfigLine::kLineChars];
  int32_t n = 0;
  // An unknown mode name turns the demonstration off, since ModeFromName then returns 0.
  if (ReadText(cl, "MODE", text)) gAutoLaunch.SetMode(AutoLaunch::ModeFromName(text));
  else if (cl.ReadInts("LAUNCHTIME", &n)) gAutoLaunch.SetLaunchTime(static_cast<float>(n));
  else if (cl.ReadInts("VCRCYCLE", &n)) gAutoLaunch.SetReplayCycle(n != 0);
  else if (ReadText(cl, "VCRFILE", text)) gAutoLaunch.AddListEntry(text);
  else if (ReadText(cl, "IPADDRESS", text)) gAutoLaunch.SetServerAddress(text);
}

void Config::ReadVersion(ConfigLine& cl) {
  char first[ConfigLine::kLineChars] = {};  // "VERSION=," stores no item
  float v = 0.0f;
  // The item is read as text and then converted, so one that does not start with a number leaves
  // the version unchanged.
  if (cl.ReadNamePair("VERSION", first, sizeof first, nullptr, 0) && std::sscanf(first, "%f", &v) == 1)
    version = v;
}

bool Config::Load(const char* path) {
  // Must run before the path is chosen, because it may point configPath at the user's own file.
  SetUpPerUser();
  const std::string file = path ? path : configPath.CStr();
  FILE* f = plat::OpenFile(file.c_str(), "r");
  if (!f) {
    // A file that will not open is written from the current values and then read back like any
    // other.
    if (!Write(file.c_str())) {
      SW_TRACE(1, "Could not create config file \"%s\"", file.c_str());
      return false;
    }
    f = plat::OpenFile(file.c_str(), "r");
    if (!f) {
      SW_TRACE(1, "Successfully created, but could not subsequently load \"%s\"", file.c_str());
      return false;
    }
  }
  ConfigLine cl;
  Section section = kNone;
  // Lines of up to 255 characters; a longer one continues as the next line.
  for (int32_t lines = 0; lines < DataFile::kMaxReadLines && std::fgets(cl.line, 256, f); ++lines) {
    const int kind = cl.Normalize();
    // Headers are recognised only here, outside a section. Without a blank line before it,
    // "[INSTALL]" would go to the previous section's reader as an ordinary line.
    if (section == kNone) {
      if (kind != ConfigLine::kContent) continue;
      if (std::strstr(cl.line, "[COMPONENTS]")) section = kComponents;
      else if (std::strstr(cl.line, "[INSTALL]")) section = kInstall;
      else if (std::strstr(cl.line, "[AUTOLAUNCH]")) section = kAutoLaunch;
      else if (std::strstr(cl.line, "[VERSION]")) section = kVersion;
      continue;
    }
    if (kind == ConfigLine::kEmpty) {
      section = kNone;
      continue;
    }
    // A line that is neither empty nor content is passed over without ending the section.
    if (kind != ConfigLine::kContent) continue;
    switch (section) {
      case kComponents: ReadComponents(cl); break;
      case kInstall: ReadInstall(cl); break;
      case kAutoLaunch: ReadAutoLaunch(cl); break;
      case kVersion: ReadVersion(cl); break;
      case kNone: break;
    }
  }
  std::fclose(f);
  // Saves the redirected folders for the next run. It has to follow fclose because Write opens its
  // file anew, and null selects configPath even if Load was given another path.
  if (perUserMode_) Write(nullptr);
  return true;
}

bool Config::Write(const char* path) {
  const std::string file = path ? path : configPath.CStr();
  // A read-only file could not be opened for writing. Opening with "w" then empties it, so the
  // result holds just what is printed below.
  plat::SetWritable(file.c_str());
  FILE* f = plat::OpenFile(file.c_str(), "w");
  if (!f) return false;
  const struct {
    const char* key;
    const OwnedString* value;
  } folders[] = {{"SEASONDIR", &seasonDir},         {"SOUNDDIR", &soundDir},
                 {"VEHICLESOUND", &vehicleSoundDir}, {"OPTIONSANIM", &optionsAnimDir},
                 {"OPTIONSFLAGS", &optionsFlagsDir}, {"OPTIONSSOUNDS", &optionsSoundsDir},
                 {"OPTIONSDIR", &optionsDir},       {"REPLAYDIR", &replayDir},
                 {"MOVIEDIR", &movieDir},           {"TRACKSDIR", &tracksDir},
                 {"VEHICLESDIR", &vehiclesDir},     {"DRIVERSDIR", &driversDir},
                 {"LOGDIR", &logDir},               {"SAVEDIR", &saveDir},
                 {"MUSICDIR", &musicDir},           {"CAMERAEDITORRESOURCEDIR", &cameraEditorDir}};
  std::fprintf(f, "[COMPONENTS]\n");
  for (const auto& d : folders) std::fprintf(f, "%s=%s\n", d.key, d.value->CStr());
  std::fprintf(f, "GRIDSIZE=%d\nCPURATING=%d\nSYSTEMRAM=%d\nVIDEORAM=%d\nOBJDETAIL=%d\nTEXDETAIL=%d\n", gridSize,
               cpuRating, systemRam, videoRam, objDetail, texDetail);
  std::fprintf(f, "GAME_DATABASE=%s\nVIDEOGUID=%s\n", gameDatabase.CStr(), videoGuid.CStr());
  std::fprintf(f,
               "VIDEODRIVER=%d\nVIDEOMODE=%d\nVIDEOREFRESH=%d\nWINDOWEDMODE=%d\nRUNBENCHMARKS=%d\nFSAA=%d\n"
               "VSYNC=%d\nVBSTRATEGY=%d\nSOUNDCARD=%d\n",
               videoDriver, videoMode, videoRefresh, windowedMode ? 1 : 0, runBenchmarks ? 1 : 0, fsaa,
               vsync ? 1 : 0, vbStrategy, soundCard ? 1 : 0);
  // The leading newline makes the blank line that ends the previous section for Load.
  std::fprintf(f, "\n[INSTALL]\nINSTALLFROM=%s\nINSTALLTO=%s\n", installFrom.CStr(), installTo.CStr());
  // The launch time is written in whole seconds, the fraction dropped: 75.5 becomes 75.
  std::fprintf(f, "\n[AUTOLAUNCH]\nMODE=%s\nLAUNCHTIME=%d\n", AutoLaunch::ModeName(gAutoLaunch.GetMode()),
               static_cast<int>(gAutoLaunch.GetLaunchTime()));
  std::fprintf(f, "\n[VERSION]\nVERSION=%f", static_cast<double>(version));
  // The error flag must be read while the stream is open. fclose comes first in the return so the
  // file is closed even after an error, and its own result counts because it flushes the remaining
  // output.
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// Changes the path in place: with "D:\" set, "Tracks\a" becomes "D:\Tracks\a". The text is joined
// in a separate string because the path is both source and target, and is cut to fit the buffer.
// On false the path is untouched.
bool Config::PrefixInstallSource(char* path, size_t size) const {
  if (!path || size == 0 || installFrom.CStr()[0] == 0) return false;
  const std::string joined = std::string(installFrom.CStr()) + path;
  CopyBounded(path, joined.c_str(), size - 1);
  return true;
}
