#pragma once
// The windowed programs' start on a display, the same for each: without a
// display named there is nothing to try; a display that cannot be opened
// is one line and status 1 in place of Qt's warnings and abort.

// Whether the window library can have a screen: an X or Wayland display, or a
// platform named in the environment or among the arguments.
bool DisplayNamed(int argc, char** argv);

// Around the QApplication's construction: what Qt says meanwhile is kept; a
// fatal message ends the program with "PROGRAM: cannot open a window (why)"
// and status 1; otherwise the kept messages are said when the opening ends.
void BeginOpeningDisplay(const char* program);
void EndOpeningDisplay();
