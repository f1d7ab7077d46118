#pragma once
// The program entry's work, callable from tests on a driver of their own.

namespace tmex {
class Driver;
}

// Creates the main window, runs start-up and, unless it requested
// termination, shows the window and runs the event loop. Needs a
// QApplication. Returns the exit status, always 0.
int RunProgram(tmex::Driver& driver);
