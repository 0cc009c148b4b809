// The transport's addresses: IPv4 and port, both in host order inside the
// transport; converted where they meet the wire (socket calls, message 6, NodeInfo).
#pragma once
#include "platform/net.h"

using NetAddress = plat::NetAddress;
