// Vehicle contacts: the contact pool one car's resolution fills, and the wall-scrape
// event's fields.
#pragma once
#include <cstdint>

#include "race/collision_body.h"
#include "race/contact_calls.h"

class VornMesh;

namespace contacts {
// Records shared by all cars; the pool is emptied at the start of each car's resolution.
inline constexpr int32_t kPoolSize = 32;
// The car's probes: 0..3 the lower corners, 8..11 the upper ones, 10 and 11 the second wing.
inline constexpr int32_t kProbes = 13;

void EmptyPool();
int32_t PoolCount();
// Record i (0..PoolCount()-1) of the current (or last) resolution.
ContactRecord& PoolRecord(int32_t i);
// The mesh whose triangle record i hit (walls; null otherwise).
const VornMesh* PoolMesh(int32_t i);
// Hands back the record last taken (a refused probe hit); the scratch record stays.
void GiveBack(const ContactRecord* record);


// The wall-scrape trace's centre for a hit triangle (corners a, b, c), the contact
// point and normal, and the trace's width w and height h.
FieldVec WallScrapeCentre(const FieldVec corners[3], const FieldVec& point, const FieldVec& normal, float w, float h);
// A normal component as a signed byte (x 127, to nearest, +-127 at most; NaN 0).
int8_t NormalByte(float c);
// The scrape intensity byte for impulse J and threshold T.
uint8_t ScrapeIntensityByte(float J, float T);
}  // namespace contacts

// The next free record, or the scratch record when all are taken.
ContactRecord* TakeContactRecord();
