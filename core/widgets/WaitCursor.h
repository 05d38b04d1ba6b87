#pragma once

// The wait cursor over every window of the program for as long as the object lives: a step blocks
// the user interface (a scan, a fixed pause). The cursor before it comes back however the step
// ends; guards nest.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
