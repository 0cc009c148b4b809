/*
 * Expands a vehicle's graphics template into a scene file. ExpandVehicleSceneTemplate fills a job
 * from the vehicle list and the player's settings, and ExpandTemplateFile runs it: prefix lines
 * first, then the template's lines with their tags replaced, gathered in one string and written at
 * the end. A line that is too long or a result over the cap therefore fails before the output is
 * opened. Variants are chosen by text alone: a tag printing nothing leaves its line live, one
 * printing "//" comments it out.
 */
#include "presentation/vehgfx_template.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

// Comparing lengths first lets the loop index both strings, as the tag has no terminator. Only the
// tag is folded to upper case, so `name` has to be upper case already.
bool IsTemplateTag(const char* tag, size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (AsciiToUpper(tag[i]) != name[i]) return false;
  return true;
}

namespace {

bool SameTag(const char* tag, size_t length, const char* name) { return IsTemplateTag(tag, length, name); }

// What a known tag prints; null for a tag of no known name.
const char* TagText(const VehicleTemplateJob& job, const char* tag, size_t length, std::string& scratch) {
  const char* const kComment = "//";
  const int32_t state = job.detailState;
  if (SameTag(tag, length, "ID")) {
    char id[16];
    // Padded like the SLOT%03d name Setup searches the scene for: slot 7 prints 007.
    std::snprintf(id, sizeof id, "%03d", job.slotId);
    // The buffer dies with this block, so the text moves to the caller's string; the returned
    // pointer holds until that string changes.
    scratch = id;
    return scratch.c_str();
  }
  if (SameTag(tag, length, "VEHDIR")) return job.vehiclesFolder;
  if (SameTag(tag, length, "TEAMDIR")) return job.teamFolder;
  if (SameTag(tag, length, "SPIN")) return state == 0 ? "" : kComment;
  if (SameTag(tag, length, "NOTSPIN")) return state == 0 ? kComment : "";
  // With state 2, MED and NOTSPIN print nothing while LOW, HIGH, MAX and SPIN print "//", so one
  // detail variant stays live.
  if (SameTag(tag, length, "LOW")) return state == 1 ? "" : kComment;
  if (SameTag(tag, length, "MED")) return state == 2 ? "" : kComment;
  if (SameTag(tag, length, "HIGH")) return state == 3 ? "" : kComment;
  if (SameTag(tag, length, "MAX")) return state == 4 ? "" : kComment;
  if (SameTag(tag, length, "DASHLOW")) return job.dashFlag == 0 ? "" : kComment;
  if (SameTag(tag, length, "DASHHIGH")) return job.dashFlag == 1 ? "" : kComment;
  return nullptr;
}

// One text takes both prefix and template, so the cap covers their sum. The job is held by
// reference and must outlive this.
struct Expansion {
  const VehicleTemplateJob& job;
  std::string text;
  bool unknownLogged = false;

  bool Fits(size_t more) const { return text.size() + more < kMaxExpandedSceneBytes; }
};

// Reads one line of `file` into `line` and normalizes it; 0 at the end, -1 when the
// line does not fit the reader (refused whole, never split), else the line's kind + 1.
int NextLine(DataFile& file, ConfigLine& line, int32_t number, const char* path) {
  if (!file.ReadLine(line.line, static_cast<int32_t>(ConfigLine::kLineChars))) return 0;
  const size_t length = std::strlen(line.line);
  // A full buffer without a newline means the line goes on past it. An empty line fails the first
  // test, so length - 1 is not reached with length 0.
  if (length + 1 >= ConfigLine::kLineChars && line.line[length - 1] != '\n') {
    SW_TRACE(1, "Line %d of %s is longer than %d characters", number, path,
             static_cast<int>(ConfigLine::kLineChars) - 2);
    return -1;
  }
  // Shifted by one so that kind 0 is not taken for the end of the file; CopyLines subtracts it
  // again.
  return line.Normalize() + 1;
}

// Builds the whole line apart from x.text, so a line that does not fit adds nothing. Replacement
// text is not scanned for tags itself, since the search resumes after the '>'.
bool AppendTemplateLine(Expansion& x, const char* line) {
  const VehicleTemplateJob& job = x.job;
  std::string out;
  std::string scratch;
  const char* p = line;
  while (*p) {
    const char* open = std::strchr(p, '<');
    if (!open) break;
    out.append(p, static_cast<size_t>(open - p));
    const char* close = std::strchr(open + 1, '>');
    if (!close) {
      if (!job.quiet) SW_TRACE(1, "< does not have matching > in %s", job.templatePath);
      // The text before the '<' is already in `out`; the append after the loop copies the rest,
      // bracket included.
      p = open;
      break;
    }
    const size_t length = static_cast<size_t>(close - open - 1);
    // A job's own table replaces the car's entirely: a tag it does not know is not looked up in
    // TagText.
    const char* text = (job.tags ? job.tags : TagText)(job, open + 1, length, scratch);
    if (text) {
      out += text;
    } else {
      // Copied through: a scene reader may know what we do not.
      out.append(open, length + 2);
      if (!x.unknownLogged && !job.quiet)
        SW_TRACE(1, "Unknown tag <%.*s> in %s", static_cast<int>(length), open + 1, job.templatePath);
      x.unknownLogged = true;
    }
    p = close + 1;
  }
  out += p;
  out += '\n';
  if (!x.Fits(out.size())) return false;
  x.text += out;
  return true;
}

// Copies `path` line by line; tags are replaced unless `plain`.
bool CopyLines(Expansion& x, const char* path, bool plain) {
  DataFile file;
  if (!file.OpenRead(path, true)) {
    if (!x.job.quiet) SW_TRACE(1, "Could not open %s", path);
    return false;
  }
  ConfigLine line;
  for (int32_t number = 1;; ++number) {
    const int kind = NextLine(file, line, number, path);
    if (kind == 0) return true;
    if (kind < 0) return false;
    // Dropped before tags are replaced, so lines that a tag comments out still reach the output.
    if (kind - 1 == ConfigLine::kCommentOnly) continue;
    if (plain) {
      const size_t length = std::strlen(line.line) + 1;
      if (!x.Fits(length)) break;
      x.text += line.line;
      x.text += '\n';
    } else if (!AppendTemplateLine(x, line.line)) {
      break;
    }
  }
  // Only the breaks for a full text lead here, and this is logged even for a quiet job.
  SW_TRACE(1, "%s expands past %u bytes", path, static_cast<unsigned>(kMaxExpandedSceneBytes));
  return false;
}

}  // namespace

bool ExpandTemplateFile(const VehicleTemplateJob& job) {
  Expansion x{job, {}, false};
  // The template first: when it is missing nothing is written.
  {
    DataFile probe;
    if (!probe.OpenRead(job.templatePath, true)) {
      if (!job.quiet) SW_TRACE(1, "Could not open %s", job.templatePath);
      return false;
    }
  }
  if (job.prefixPath && job.prefixPath[0]) {
    DataFile probe;
    // The probe is opened only for an optional prefix; a required one that is missing fails in
    // CopyLines, which logs it.
    const bool skip = job.prefixOptional && !probe.OpenRead(job.prefixPath, true);
    if (!skip && !CopyLines(x, job.prefixPath, true)) return false;
  }
  if (!CopyLines(x, job.templatePath, false)) return false;
  if (!x.Fits(1)) return false;
  x.text += '\n';
  DataFile out;
  if (!out.OpenWrite(job.outputPath, 0, true, true)) {
    if (!job.quiet) SW_TRACE(1, "Could not open %s", job.outputPath);
    return false;
  }
  const bool written = out.Write(x.text.data(), x.text.size()) == x.text.size();
  // Close runs first so that it happens even after a short write, and its own failure counts too.
  return out.Close() && written;
}

bool ExpandVehicleSceneTemplate(const char* output_path, int32_t vehicle_index, int32_t slot_id,
                                int32_t control_mode, const char* prefix_path) {
  const VehicleEntry* entry = gVehicleList.At(vehicle_index);
  const bool quiet = gGame.phase == Game::kRun;
  if (!entry || !entry->graphicsFile.CStr()[0]) {
    if (!quiet) SW_TRACE(1, "Could not open %s", entry ? entry->file.CStr() : "");
    return false;
  }
  // The job keeps bare pointers into these two strings, so they must live until ExpandTemplateFile
  // returns.
  const std::string vehicles = std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr();
  const std::string team = FolderOf(entry->file.CStr());
  VehicleTemplateJob job;
  job.templatePath = entry->graphicsFile.CStr();
  job.outputPath = output_path;
  job.prefixPath = prefix_path;
  job.slotId = slot_id;
  job.vehiclesFolder = vehicles.c_str();
  job.teamFolder = team.c_str();
  job.quiet = quiet;
  const bool with_prefix = prefix_path && prefix_path[0];
  const bool own = control_mode == 0 || control_mode == 3;
  if (with_prefix) {
    job.detailState = 0;
    job.dashFlag = 0;
  } else {
    // The setting moves up by one because state 0 is the spinning car: detail 0 gives state 1 and
    // keeps the LOW lines.
    job.detailState = (own ? gPlayerFile.playerDetail.value : gPlayerFile.opponentDetail.value) + 1;
    job.dashFlag = own ? 1 : 0;
  }
  return ExpandTemplateFile(job);
}
