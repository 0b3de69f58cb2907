// Lets a person see what a failing test saw: every simulated window that had a rendering
// context, written as PNG when PELLARUNE_DUMP_DIR names a directory.
#pragma once

// Writes $PELLARUNE_DUMP_DIR/<suite>.<test>-window-<i>.png for each such window, as it
// shows now; does nothing when the variable is not set.
void dump_windows_if_asked();
