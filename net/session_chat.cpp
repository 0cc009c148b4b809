// Chat lines between players: sending, the receive side of both roles, and the chat
// list that feeds the front end's chat box.
#include <cstring>
#include <string>

#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/event_message.h"
#include "shell/plrfile.h"

namespace {
constexpr int32_t kEchoChars = 128;
const char* const kVoteCommands[4] = {"/callvote nextsession", "/callvote nextevent", "/vote yes", "/vote no"};
}  // namespace

void NetCommImpl::AddToChatList(const std::string& line) {
  // Erases enough of the oldest lines to leave room for one more, so the list never grows past
  // kChatListLines; a list that is just full loses one line.
  if (chatList.size() >= chat::kChatListLines)
    chatList.erase(chatList.begin(), chatList.begin() + static_cast<std::ptrdiff_t>(chatList.size() + 1 - chat::kChatListLines));
  chatList.push_back(line);
}

void NetCommImpl::MoveChatList() {
  for (const std::string& line : chatList) gOptions.AddChatLine(line.c_str());
  chatList.clear();
}

bool NetCommImpl::SendChat(const char* text_in, bool echo) {
  // A null text counts as length 0. If cleaning leaves nothing, SendChat stops before sending,
  // echoing or resetting the repeat timer.
  const std::string text = chat::CleanPeerText(text_in, text_in ? std::strlen(text_in) : 0, chat::kMaxChat);
  if (text.empty()) return false;
  const bool sent = SendSessionMessage(session::kChat, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<int32_t>(text.size()), -1, session::kKindPlain);
  // The echo does not depend on the send having worked; only the return value reports that.
  if (echo) {
    PlayerSlotInfo own;
    ReadLocalSlotInfo(own);
    const std::string name = chat::CleanName(own.name, sizeof own.name);
    char line[kEchoChars + 1];
    MessageDisplay::PrefixName(name.c_str(), text.c_str(), line, sizeof line);
    gOptions.AddChatLine(line);
    gMessageDisplay.PostMessageLine(line, 0, MessageDisplay::kColourByLevel, false);
  }
  chatRepeatTimer_s = 0.0f;
  return sent;
}

// A vote travels as an ordinary chat line without a local echo, and a dedicated host picks it out
// of the text in OnChat. The bounds match the four entries of kVoteCommands.
bool NetCommImpl::SendVoteCommand(int32_t command) {
  if (command < 0 || command > 3) return false;
  return SendChat(kVoteCommands[command], false);
}

bool NetCommImpl::OnChat(const EventMessage& in) {
  const int32_t n = in.PayloadLength();
  const std::string text =
      chat::CleanPeerText(reinterpret_cast<const char*>(in.payload), static_cast<size_t>(n), chat::kMaxChat);
  if (text.empty()) return true;  // nothing left to show
  const bool host = IsServer();
  // Only a host paces chat, and its own lines are exempt. A sender without a peer record is
  // dropped like one over its rate. Lines that were empty after cleaning have already returned, so
  // they use up none of the sender's allowance.
  if (host && in.origin != event::kLocalOrigin) {
    const int64_t now = plat::NowMicros();
    PeerState* p = peers.Get(in.origin, now);
    if (!p || !p->chat.Take(now, chat::kLinesPerSecond, chat::kLineBurst)) {
      ++droppedChatLines;
      CountDrop(in.origin, SenderDrop::kChatPace, now);
      return true;
    }
  }
  // What is shown and relayed is the cleaned line, never the bytes that came.
  EventMessage m;
  m.Copy(in);
  // Cleaning may shorten the text, so the payload is cleared first; otherwise the tail of the raw
  // line would remain behind it.
  std::memset(m.payload, 0, sizeof m.payload);
  std::memcpy(m.payload, text.data(), text.size());
  // The payload length sits in ten header bits from bit 6 and must follow the cleaned text: 5
  // characters are stored as 5 << 6 = 320.
  m.header = (m.header & ~(0x3FFu << 6)) | (static_cast<uint32_t>(text.size()) << 6);
  PlayerSlotInfo r;
  int32_t node = -1;
  const bool found = FindSlotInfo(m.Slot(), r, node);
  if (host && IsDedicatedServer()) {
    // A line handled as a command ends here and is not queued. The handler gets null when the
    // sender's slot is unknown, and a dedicated server skips the display code below.
    if (GetDedicatedServer().HandleChatCommand(text, found ? &r : nullptr, in.origin)) return true;
    return QueueReceived(m);
  }
  std::string line;
  if (found) {
    const std::string name = chat::CleanName(r.name, sizeof r.name);
    line = name + ": " + text;
  } else {
    NC_TRACE(2, "couldn't retrieve slot info to prefix chat message...");
    line = text;
  }
  if (!gOptions.IsFrontEndActive() && gPlayerFile.allowChatInCar.value != 0)
    gMessageDisplay.PostMessageLine(line.c_str(), 0, MessageDisplay::kColourByLevel, false);
  AddToChatList(line);
  return QueueReceived(m);
}

bool NetComm::SendChat(const char* text, bool echo) { return impl_->SendChat(text, echo); }
bool NetComm::SendVoteCommand(int32_t command) { return impl_->SendVoteCommand(command); }
