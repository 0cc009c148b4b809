// What peers send that NetComm reads: a host's session settings (applied to the
// profile on a client), node records (PlayerSlotInfo, through the node-entry
// callback) and session messages. The first byte picks the reader.
#include <cstddef>
#include <cstdint>

#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "race/event_message.h"
#include "net/session_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0];
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  gPlayerFile.ResetForTest();
  switch (kind % 3) {
    case 0: {
      SessionSettings record;
      if (record.Deserialize(rest, n)) record.ApplyToSettings();
      break;
    }
    case 1: {
      gNetComm.ResetForTest();
      NetCommImpl& impl = gNetComm.Impl();
      // A run of node records: index byte, length byte, then that many data bytes.
      size_t at = 0;
      while (at + 2 <= n) {
        const int32_t index = static_cast<int8_t>(rest[at]);
        size_t length = rest[at + 1];
        at += 2;
        if (length > n - at) length = n - at;
        impl.OnNodeEntry(index, index + 1, 1, rest + at, static_cast<int32_t>(length));
        at += length;
      }
      PlayerSlotInfo r;
      int32_t node = 0;
      for (int32_t i = 0; impl.GetSlotInfo(i, r, node); ++i) {
      }
      // The records load and unload cars as a client's would (its places are the records').
      gDynMan.ResetForTest();
      gDynMan.ResetAllSlots();
          impl.networkMode = 3;
      impl.UpdateSlots();
      impl.UpdateSlots();
      break;
    }
    default: {
      EventMessage m;
      EventMessage::FromBytes(rest, n, 2, &m);
      break;
    }
  }
  return 0;
}
