// The buttons that leave the front end or go back to the main menu; the garage's
// asks first when the setup has unsaved changes.
#pragma once

void RegisterConfirmButtonTypes();
