#include "vehicle/tire_manager.h"

TireManager gTireManager;

// Stand-in until the vehicle-dynamics issue: no brand is loaded.
bool TireManager::LoadBrands() { return false; }
void TireManager::Clear() {}
