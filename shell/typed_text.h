// Typed text: the character a pending key entry types in the chat line and the
// front end's text boxes, on a fixed US layout, in code page 850.
#pragma once
#include <cstdint>

// c in the system's code page (1252) to code page 850 for 0x83 and 0xA1..0xFF;
// otherwise the US shifted character when the entry carries the Shift flag and its
// key has one; otherwise c.
uint8_t AnsiToOemChar(uint8_t c, int32_t entry);
