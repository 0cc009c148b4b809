/*
 * Lets the user's callback edit a member's record in place; without callbacks or data bytes, the
 * record passes unchanged.
 */
#include "net/transport/member_record_check.h"

#include "net/transport/node_info.h"
#include "net/transport/transport_callbacks.h"

void CheckMemberNodeRecord(TransportCallbacks* callbacks, NodeRecord& record) {
  if (!callbacks) return;
  uint8_t* data = record.data.Data();
  const int32_t length = record.data.Length();
  if (data && length > 0) callbacks->OnMemberNodeData(record.id, data, length);
}
