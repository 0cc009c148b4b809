// Writes speech event tables and phrase banks in the layouts speech.cpp reads;
// used by tools/speechwrite and by tests to make fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SpeechAttrDesc {
  uint8_t source = 0;
  uint8_t index = 0;
  uint32_t mask = 0;
};

struct SpeechSlotDesc {
  uint16_t bankKey = 0;
  uint8_t argument = 0;
  uint8_t kind = 0;
  std::vector<SpeechAttrDesc> attrs;
};

struct SpeechTemplateDesc {
  uint8_t weight = 1;
  uint8_t chance = 100;
  uint8_t hostMask = 0, hostExpected = 0;
  uint8_t mode = 0;
  uint8_t sharedVars = 0;
  uint16_t pattern = 0;  // with presence patterns
  std::vector<uint32_t> conditionMasks;
  std::vector<SpeechSlotDesc> slots;
};

struct SpeechEventDesc {
  uint16_t number = 0;
  uint16_t lifetime = 0;
  uint16_t priority = 0;
  uint8_t repeats = 0;
  int8_t chance = 100;
  uint8_t flags = 0;  // presence (8) and preferred-next (16) bits are set from the lists
  bool presence = false;
  uint32_t presenceDesc = 0;
  std::vector<uint16_t> preferred;
  std::vector<std::vector<uint8_t>> params;      // {value, argument, kind}
  std::vector<std::vector<uint8_t>> conditions;  // {value, argument, kind}
  std::vector<SpeechTemplateDesc> templates;
};

struct SpeechTableDesc {
  uint8_t a = 0, b = 0;
  uint16_t states = 0;
  uint16_t durationLimit = 0;
  uint16_t minPriority = 0;
  std::vector<SpeechEventDesc> events;
};

struct SpeechPhraseDesc {
  int alias = -1;                          // index of the phrase whose data it shares
  std::vector<uint8_t> attrs;              // L values (missing ones 0)
  std::vector<std::vector<uint8_t>> data;  // one per take (one when the bank has no takes)
  std::vector<bool> takeBits;              // per take; missing ones set
};

struct SpeechBankDesc {
  uint16_t key = 0, sub = 0;
  uint8_t attrs = 0;  // L, at most 15
  bool selection = false;
  uint8_t partitions = 0;
  uint8_t ring = 0;
  uint8_t unitShift = 0;
  uint16_t takes = 0xFFFF;
  std::vector<uint32_t> masks;  // L masks; missing ones all bits
  std::vector<SpeechPhraseDesc> phrases;
};

// False with `error` set when the description does not fit the layout.
bool WriteSpeechTable(const SpeechTableDesc& desc, std::vector<uint8_t>& out, std::string& error);
bool WriteSpeechBank(const SpeechBankDesc& desc, std::vector<uint8_t>& hdr, std::vector<uint8_t>& dat,
                     std::string& error);
