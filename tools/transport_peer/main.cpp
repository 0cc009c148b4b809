// A packet-transport peer for whole-program tests: hosts a session (or joins one)
// on the loopback address, prints what happens, and echoes every user message back
// to its sender over the reliable path. It ends when its standard input closes;
// the characters 'c' and 'o' on it close and open the session to joins.
//
//   transport_peer host <base port> <max nodes> <password>
//   transport_peer join <base port> <host address:port> <password>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "net/transport/transport.h"
#include "platform/clock.h"

namespace {
class PrintingCallbacks : public TransportCallbacks {
 public:
  void OnLogMessage(const char* text, int32_t level) override { std::printf("LOG %d %s\n", level, text); }
  void OnJoinResult(int32_t accepted, const char* address) override {
    std::printf("JOIN %d %s\n", accepted, address);
  }
  bool OnClockRequest(int32_t, double& value, uint8_t* data, int32_t& length) override {
    value = 42.0;
    data[0] = 1;
    length = 1;
    return true;
  }
};

// Reads one command character from standard input without waiting: 'c' closes
// the session to joins, 'o' opens it. False once standard input has closed.
bool ReadCommand(Transport* t) {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return true;
  char c;
  const ssize_t n = read(0, &c, 1);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  if (c == 'c' || c == 'o') {
    t->SetJoinable(c == 'o');
    std::printf("JOINABLE %d\n", c == 'o');
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 5 || (std::strcmp(argv[1], "host") != 0 && std::strcmp(argv[1], "join") != 0)) {
    std::fprintf(stderr, "usage: transport_peer host|join <base port> <max nodes|address> <password>\n");
    return 2;
  }
  PrintingCallbacks callbacks;
  TransportParams params;
  InitTransportParams(params);
  params.type = 0;
  params.callbacks = &callbacks;
  params.base_port = static_cast<uint16_t>(std::atoi(argv[2]));
  std::snprintf(params.title, sizeof params.title, "%s %.3f", "Stellwyn", 1.0);
  Transport* t = nullptr;
  if (!CreateTransport(params, t)) {
    std::fprintf(stderr, "transport could not start\n");
    return 1;
  }
  const bool hosting = std::strcmp(argv[1], "host") == 0;
  if (hosting) {
    NodeInfo* info = t->AcquireNodeInfo();
    info->SetName("Loopback Race");
    info->max_nodes = static_cast<uint8_t>(std::atoi(argv[3]));
    const uint8_t settings[3] = {'S', 'W', 1};
    info->SetData(settings, 3);
    const uint8_t identity[48] = {'S', 'T', 'E', 'L'};
    if (t->Host(identity, *info, argv[4]) != 0) {
      std::fprintf(stderr, "could not host\n");
      return 1;
    }
    t->ReleaseNodeInfo(info);
    t->SetJoinable(1);
    std::printf("READY udp=%d tcp=%d\n", t->Core()->UdpPort(), t->Core()->TcpPort());
  } else if (t->Join(argv[3], argv[4]) != 0) {
    std::fprintf(stderr, "could not send the join request\n");
    return 1;
  }
  int last_state = -1;
  while (ReadCommand(t)) {
    if (t->GetState() != last_state) {
      last_state = t->GetState();
      std::printf("STATE %d\n", last_state);
    }
    t->Flush(256);
    uint8_t buf[1600];
    int32_t len = sizeof buf, sender = -1;
    while (t->Receive(buf, len, sender) != kTransportNothing) {
      std::printf("MSG from=%d len=%d\n", sender, len);
      DestinationSet* to = t->AcquireDestinationSet();
      to->AddNode(sender);
      t->Send(buf, len, to, 1, 0, 0, 0);
      t->ReleaseDestinationSet(to);
      len = sizeof buf;
    }
    t->Flush(0);
    plat::SleepMillis(5);
  }
  DestroyTransport(t);
  return 0;
}
