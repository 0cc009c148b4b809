// The career's supporting operations: message texts from the rules, whole-word
// token replacement, range bands and money from float products.
#pragma once
#include <cstddef>
#include <cstdint>

class KeyTree;
class KeyTreeNode;

// Longest message or notice text the career builds.
constexpr size_t kCareerMessageChars = 512;

// The value of "CareerMessages" / key, at most length - 1 characters; false when
// absent (the buffer then holds "").
bool CareerMessageText(const KeyTree& rules, const char* key, char* buffer, size_t length);
// Splits the text at spaces, puts `value` for every word exactly equal to `token`
// (case-sensitive) and joins the words again, each followed by one space, cut to
// length - 1. Texts from the rules are never used as formats.
bool ReplaceToken(const char* token, const char* value, char* buffer, size_t length);
// "a-b" with a <= b as integers (nothing else around them).
bool ParseRange(const char* text, int32_t* low, int32_t* high);
// The index of the first child of `node` whose name is a range holding value; -1
// when none (also for a null node).
int32_t BandIndex(const KeyTreeNode* node, int32_t value);
// The same over the children's values.
int32_t ValueBandIndex(const KeyTreeNode* node, int32_t value);
// A money product truncated into 0..2147483647; not finite gives 0.
int32_t MoneyFromFloat(double value);

// Rules lookups (0 or null when absent; a negative n finds nothing).
int32_t RuleIntOf(const KeyTreeNode* node);
float RuleFloatOf(const KeyTreeNode* node);
const KeyTreeNode* RuleChild(const KeyTree& rules, const char* key, int32_t n);
