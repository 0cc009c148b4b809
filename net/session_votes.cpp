// The dedicated server's side of chat: vote commands, the vote record and its timer,
// the server's own chat lines and the operator's chat view.

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/dedicated_server.h"
#include "net/player_slot_info.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "race/dynman.h"
#include "shell/game.h"

namespace {

// One timer covers voting and rest: it starts at 45, the vote ends at 0, and new calls stay barred
// until it reaches -15. After a passed vote it is set to -14, which leaves about one second of
// rest instead of fifteen.
constexpr float kVoteOpen_s = 45.0f;
constexpr float kVoteRest_s = -15.0f;
constexpr float kAfterPass_s = -14.0f;
constexpr int64_t kVoteActionPeriod_us = 334000;
constexpr size_t kChatViewLine = 256;

const char* IssueText(int32_t issue) {
  if (issue == 1) return "advance to next session";
  if (issue == 2) return "advance to next event";
  return "<no issue>";
}

// The name shown for a node: its record's, or "" when it has none.
std::string NodeName(int32_t node_id, bool* found) {
  PlayerSlotInfo r;
  int32_t index = 0;
  *found = gNetComm.FindSlotInfoByNode(node_id, r, index);
  return *found ? chat::CleanName(r.name, sizeof r.name) : std::string();
}

// A vote counts only from a node holding a place of the host's map with a car loaded.
bool HasLoadedCar(int32_t node_id) {
  // The range is tested before the slot is touched, since a node without a place gives no usable
  // index.
  const int32_t place = gNetComm.PlaceOfNode(node_id);
  return place >= 0 && place < DynMan::kSlotCount && place < 48 && gDynMan.slots[place].dynamics.controlMode != -1;
}

}  // namespace

// Returns true when the line was a vote command, even one that was dropped, and false for ordinary
// chat. Either way the line first goes to the operator's view.
bool DedicatedServer::HandleChatCommand(const std::string& text, const PlayerSlotInfo* record, int32_t node_id) {
  std::string line = record ? chat::CleanName(record->name, sizeof record->name) : std::string();
  line += ": ";
  line += text;
  if (line.size() > kChatViewLine) line.resize(kChatViewLine);
  AddChatLine(line);
  // The start of the line, in this order, ignoring case.
  static const char* const kCommands[] = {"/vote yes", "/vote no", "/callvote nextsession", "/callvote nextevent"};
  // Only the start is compared, so "/vote yes please" still counts as a yes.
  int32_t match = -1;
  for (int32_t i = 0; i < 4 && match < 0; ++i)
    if (AsciiStartsWithNoCase(text.c_str(), kCommands[i])) match = i;
  if (match < 0) return false;
  if (!HasLoadedCar(node_id)) {
    ++droppedVoteCommands;
    return true;
  }
  // Matches 0 and 1 are the yes and no votes; 2 and 3 become issues 1 and 2.
  if (match <= 1)
    CastVote(node_id, match == 0, false);
  else
    CallVote(match - 1, node_id);
  return true;
}

void DedicatedServer::CallVote(int32_t issue, int32_t node_id) {
  const std::string refusal = gTextDictionary.Translate("Cannot call vote:");
  char text[256];
  if (vote_.issue != 0) {
    std::snprintf(text, sizeof text, "%s %s", refusal.c_str(), gTextDictionary.Translate("There is a vote in progress."));
    SendServerChat(text, node_id);
    return;
  }
  if (vote_.timer_s > kVoteRest_s) {
    // Rounds the rest up to whole seconds: at -5.5 there are 9.5 left, shown as 10.
    const int32_t wait = static_cast<int32_t>(vote_.timer_s - kVoteRest_s) + 1;
    std::snprintf(text, sizeof text, "%s Vote just ended.  Wait %d seconds.", refusal.c_str(), wait);
    SendServerChat(text, node_id);
    return;
  }
  // Only the next-session issue is barred during a race; the next event can still be proposed.
  if (issue == 1 && gGame.sessionType == kSessionRace) {
    std::snprintf(text, sizeof text, "%s %s", refusal.c_str(), gTextDictionary.Translate("Cannot advance session past race."));
    SendServerChat(text, node_id);
    return;
  }
  vote_.timer_s = kVoteOpen_s;
  ++vote_.votesCalled;
  vote_.issue = issue;
  // The number of voters is fixed when the vote opens, so later arrivals do not move the
  // threshold.
  vote_.voters = gDynMan.loadedCarCount;
  // Truncation makes this more than half of the voters: 1 needs 1, 2 need 2, 3 need 2, 4 need 3
  // and 10 need 6.
  vote_.needed = static_cast<int32_t>(static_cast<float>(vote_.voters) * 0.51f + 1.0f);
  vote_.yes = vote_.no = 0;
  vote_.votedCount = 0;
  // The caller's own yes counts at once and without a message. It has to follow the lines above,
  // because CastVote ignores votes while no issue is set and the counters are cleared there. The
  // announcement then gives what is still needed: 5 with ten voters.
  CastVote(node_id, true, true);
  PlayerSlotInfo r;
  int32_t index = 0;
  std::string name;
  if (gNetComm.FindSlotInfoByNode(node_id, r, index))
    name = (r.flags & PlayerSlotInfo::kServerNode) || node_id == gNetComm.LocalNodeId()
               ? std::string("SERVER")
               : chat::CleanName(r.name, sizeof r.name);
  else if (node_id == gNetComm.LocalNodeId())
    name = "SERVER";
  std::snprintf(text, sizeof text, "\"%s\" proposed by %s. Vote needs %d to pass.", IssueText(issue), name.c_str(),
                vote_.needed - vote_.yes);
  SendServerChat(text, -1);
}

void DedicatedServer::CastVote(int32_t node_id, bool yes, bool silent) {
  if (vote_.issue == 0) {
    if (!silent) SendServerChat("Vote ignored: There is no vote in progress.", node_id);
    return;
  }
  // One vote per node and issue; the first one stands and cannot be changed.
  for (int32_t i = 0; i < vote_.votedCount; ++i) {
    if (vote_.votedNodes[i] != node_id) continue;
    if (!silent) SendServerChat("Vote ignored: You can only vote once per issue.", node_id);
    return;
  }
  if (vote_.votedCount < 48) vote_.votedNodes[vote_.votedCount++] = node_id;
  if (yes)
    ++vote_.yes;
  else
    ++vote_.no;
  if (silent) return;
  bool found = false;
  const std::string name = NodeName(node_id, &found);
  // The vote is already counted here; without a record only the announcement is skipped.
  if (!found) return;
  char text[256];
  const int32_t missing = vote_.needed - vote_.yes;
  // Only reports the outcome. RunVoteTimer acts on it at its next step.
  if (vote_.yes < vote_.needed)
    std::snprintf(text, sizeof text, "%s voted %s to %s. Issue needs %d vote%s to pass.", name.c_str(),
                  yes ? "YES" : "NO", IssueText(vote_.issue), missing, missing > 1 ? "s" : "");
  else
    std::snprintf(text, sizeof text, "%s voted %s to %s. Vote passed.", name.c_str(), yes ? "YES" : "NO",
                  IssueText(vote_.issue));
  SendServerChat(text, -1);
}

void DedicatedServer::RunVoteTimer() {
  const int64_t now = plat::NowMicros();
  // A negative time means the clock has not started, so the first call only sets it.
  if (vote_.lastAction_us < 0) vote_.lastAction_us = now;
  const int64_t since = now - vote_.lastAction_us;
  if (since < kVoteActionPeriod_us) return;
  vote_.lastAction_us = now;
  const float before = vote_.timer_s;
  // Subtracts the time really elapsed, so irregular calls do not stretch a vote. This also runs
  // without an issue, which is how the rest period wears off.
  float t = before - static_cast<float>(static_cast<double>(since) * 1e-6);
  vote_.timer_s = t < kVoteRest_s ? kVoteRest_s : (t > kVoteOpen_s ? kVoteOpen_s : t);
  if (vote_.issue == 0) return;
  // Tested before failure and timeout, so a vote that has its yes count when the time runs out
  // still passes. The state changes only while running; in another state the vote is just cleared.
  if (vote_.yes >= vote_.needed) {
    if (state_ == kRunning) state_ = vote_.issue == 1 ? kNextSession : kNextEvent;
    ClearVote();
    vote_.timer_s = kAfterPass_s;
    return;
  }
  // Fails as soon as the yes side cannot get there: with 10 voters and 6 needed, the fifth no ends
  // it. Running out of time is seen as the step that crosses zero.
  if (vote_.voters - vote_.needed < vote_.no || (before > 0.0f && vote_.timer_s <= 0.0f)) {
    ClearVote();
    // Zero starts the full 15 seconds of rest, also when the vote failed early.
    vote_.timer_s = 0.0f;
  }
}

// Leaves the timer alone, so callers set it afterwards. The old node ids may stay, as votedCount
// limits what CastVote reads.
void DedicatedServer::ClearVote() {
  vote_.issue = 0;
  vote_.yes = vote_.no = 0;
  vote_.voters = vote_.needed = 0;
  vote_.votedCount = 0;
}

std::string DedicatedServer::VoteStatusText() const {
  if (vote_.issue == 0) return gTextDictionary.Translate("No vote in progress");
  char text[128];
  // Shows yes/no and the number needed, such as "Next Session - 3/1 (6)".
  std::snprintf(text, sizeof text, "%s - %d/%d (%d)",
                gTextDictionary.Translate(vote_.issue == 1 ? "Next Session" : "Next Event"), vote_.yes, vote_.no,
                vote_.needed);
  return text;
}

void DedicatedServer::SendServerChat(const std::string& text, int32_t node_id) {
  // Longer text is cut at kMaxChat bytes, and the length is sent instead of a terminator.
  const size_t n = text.size() < chat::kMaxChat ? text.size() : chat::kMaxChat;
  if (n == 0) return;
  gNetComm.SendSessionMessage(session::kChat, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(n),
                              node_id, session::kKindPlain);
}

void DedicatedServer::AddChatLine(const std::string& text) { console_.AddChatLine(text); }
