// The random values of a car's looks (the rain light's threshold and blink period)
// come from a source of their own, so that building or resetting a car's graphics
// never changes what the race's shared random values give.
#pragma once

// Uniform in 0..1.
float VehicleLooksUniform();
