/*
 * Makes a connection reusable; old ring bytes may stay, since zero counts put them out of reach.
 */
#include "net/transport/connection.h"

void Connection::Reset() {
  udp = NetAddress{};
  tcp = NetAddress{};
  socket.Close();
  node = nullptr;
  drop = 0;
  last_activity_s = last_ping_s = 0.0;
  spare = 0;
  recv_read = recv_count = 0;
  send_read = send_count = 0;
  created_s = 0.0;
  password_seen = join_link = refusal_logged = false;
}
