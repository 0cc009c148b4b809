// The multiplayer layer's command-line options: +password, +gamename, +name and
// +maxplayers. Every run becomes a dedicated server here.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/owned_string.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/operator_io.h"
#include "shell/config.h"

namespace {

// Shown once, when the command line turns the dedicated mode on.
void ShowStartNotice() {
  static bool shown = false;
  if (shown) return;
  shown = true;
  static const char kNotice[] = "Initializing Stellwyn Dedicated Server...\n";
  plat::WriteNoWait(plat::kStandardOutput, kNotice, sizeof kNotice - 1);
  plat::InstallStopSignals();
}

constexpr size_t kCommandLinePasswordChars = 15;
constexpr size_t kGameNameChars = 63;
constexpr size_t kNetworkNameChars = 30;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The first case-insensitive occurrence of `part` in `text`, or null.
const char* FindNoCase(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] && Lower(p[i]) == Lower(part[i])) ++i;
    if (i == n) return p;
  }
  return nullptr;
}

// `option` followed by a blank and a double quote: the text up to the next double
// quote, at most `limit` characters. Null when the option is not there.
const char* FindQuotedOption(const char* line, const char* option, std::string& out, size_t limit) {
  const char* at = FindNoCase(line, option);
  if (!at) return nullptr;
  const char* p = at + std::strlen(option);
  if (p[0] != ' ' || p[1] != '"') return nullptr;
  p += 2;
  const char* end = std::strchr(p, '"');
  size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
  if (len > limit) len = limit;
  out.assign(p, len);
  return p;
}

}  // namespace

// The line as the trace may show it: the text after every "+password" becomes "***".
std::string MaskCommandLinePasswords(const char* line) {
  if (!line) return {};
  std::string masked(line);
  size_t from = 0;
  while (const char* at = FindNoCase(masked.c_str() + from, "+password")) {
    const char* text = masked.c_str();
    const char* p = at + std::strlen("+password");
    while (*p == ' ') ++p;
    const size_t start = static_cast<size_t>(p - text);
    size_t end;
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      end = close ? static_cast<size_t>(close - text) + 1 : masked.size();
    } else {
      const char* blank = std::strchr(p, ' ');
      end = blank ? static_cast<size_t>(blank - text) : masked.size();
    }
    if (end > start) masked.replace(start, end - start, "***");
    from = start + (end > start ? 3 : 0);
  }
  return masked;
}

void ParseNetCommandLine(const char* command_line) {
  const char* line = command_line ? command_line : "";
  NetCommImpl& nc = gNetComm.Impl();
  NC_TRACE(1, "NetComm checking command line: \"%s\"", MaskCommandLinePasswords(line).c_str());

  std::string text;
  if (FindQuotedOption(line, "+password", text, kCommandLinePasswordChars)) {
    nc.commandLinePassword.Assign(text.c_str());
    NC_TRACE(1, "NetComm: a game password was set on the command line");
  } else if (const char* env = std::getenv(kPasswordEnvVar); env && *env) {
    // A relaunched server gets its password here, never on its command line.
    text.assign(env, std::min(std::strlen(env), kCommandLinePasswordChars));
    nc.commandLinePassword.Assign(text.c_str());
    NC_TRACE(1, "NetComm: a game password was set from the environment");
  }

  ShowStartNotice();
  gConfig.windowedMode = true;
  nc.dedicatedFlag = true;

  if (FindQuotedOption(line, "+gamename", text, kGameNameChars) && !text.empty()) {
    CopyBounded(nc.gameName, text.c_str(), sizeof nc.gameName - 1);
    NC_TRACE(1, "Setting Game Name to: \"%s\"", nc.gameName);
  }

  if (const char* at = FindNoCase(line, "+name ")) {
    const char* p = at + std::strlen("+name ");
    while (*p == ' ') ++p;
    const char* end;
    if (*p == '"') {
      ++p;
      end = std::strchr(p, '"');
    } else {
      end = std::strchr(p, ' ');
    }
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len > kNetworkNameChars) len = kNetworkNameChars;
    if (len > 0) {
      std::memcpy(nc.networkName, p, len);
      nc.networkName[len] = 0;
      NC_TRACE(1, "NetComm set network name to \"%s\"", nc.networkName);
    }
  }

  if (const char* at = FindNoCase(line, "+maxplayers ")) {
    const char* p = at + std::strlen("+maxplayers ");
    while (*p == ' ') ++p;
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (end == p) n = 2;  // an unreadable number
    if (n < 2) n = 2;
    if (n > 48) n = 48;
    nc.commandLinePlayerLimit = static_cast<int32_t>(n);
  }
}
