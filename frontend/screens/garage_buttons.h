// The garage's setup-file buttons: load, save (with the overwrite page), delete,
// make default, the monitor and telemetry buttons, each a behaviour row of the
// action button; load, delete and default also take a dragged setup file.
#pragma once

void RegisterGarageButtonTypes();
