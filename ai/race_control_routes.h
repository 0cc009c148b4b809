// Race control's event messages (category 4): their handlers and race control's
// own gates, registered with the dispatcher by the Steward at Init. The central
// table keeps each route's slot-range and role gates; the gates here narrow them.
#pragma once
#include <cstdint>

#include "race/event_dispatch.h"

namespace race_control_routes {

// Registers every route of the category; again (each event's Init) is harmless.
void Register();

// Gates.
// The authority acts on what it posted itself, never on a peer's claim of the same.
bool OwnPostOnAuthority(const EventMessage& m, const DispatchContext& c);
// Flags act while the race is green, under caution or red-flagged (phases 5-7).
bool InFlagPhases(const EventMessage& m, const DispatchContext& c);

// Handlers, exposed for tests.
void RunningOrder(const EventMessage& m, const DispatchContext& c);
void ThrottleDrag(const EventMessage& m, const DispatchContext& c);
void StewardOrder(const EventMessage& m, const DispatchContext& c);
void SessionStart(const EventMessage& m, const DispatchContext& c);
void RacePhase(const EventMessage& m, const DispatchContext& c);
void Crossing(const EventMessage& m, const DispatchContext& c);
void WithholdGreen(const EventMessage& m, const DispatchContext& c);
void Flag(const EventMessage& m, const DispatchContext& c);
void Penalty(const EventMessage& m, const DispatchContext& c);
void PenaltyServed(const EventMessage& m, const DispatchContext& c);
void Retirement(const EventMessage& m, const DispatchContext& c);
void Disqualification(const EventMessage& m, const DispatchContext& c);
void TrackOrderFlag(const EventMessage& m, const DispatchContext& c);
void LineUp(const EventMessage& m, const DispatchContext& c);
void GreenFlag(const EventMessage& m, const DispatchContext& c);
void ManualControl(const EventMessage& m, const DispatchContext& c);
void CloseGridGap(const EventMessage& m, const DispatchContext& c);
void StartingOrder(const EventMessage& m, const DispatchContext& c);
void AddToLineUp(const EventMessage& m, const DispatchContext& c);
void RemoveFromLineUp(const EventMessage& m, const DispatchContext& c);
void MoveToEndOfLine(const EventMessage& m, const DispatchContext& c);

}  // namespace race_control_routes
