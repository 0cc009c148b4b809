// The host's look at a member's new node data before the transport stores and relays it.
#pragma once

class TransportCallbacks;
struct NodeRecord;

// Hands the record's bytes to the user's OnMemberNodeData, which may rewrite them.
void CheckMemberNodeRecord(TransportCallbacks* callbacks, NodeRecord& record);
