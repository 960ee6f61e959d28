// The panel section of sessions, built at the end of the panel's controls.
#pragma once

void BuildSessionControls();
