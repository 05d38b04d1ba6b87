#pragma once

// The wait cursor over every window of the program for as long as the object lives: a step blocks
// the user interface (a scan, a fixed pause). The cursor before it comes back however the step
// ends, or earlier by Restore (a step that goes on to ask the user); guards nest.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Restore();

private:
    bool active_ = true;
};
