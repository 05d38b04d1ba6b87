#pragma once

#include "LinkContext.h"
#include "LogCapture.h"
#include "UserPrompt.h"

#include <memory>

// The program's link layer as it runs: the real adapter library, clock, sleeps and event pump, with
// its log lines caught for the test's messages.
class RealLink {
public:
    RealLink()
        : context(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                  std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>()),
          scope(context) {
        UserPrompt::ResetForTesting();
    }
    LogCapture log;
    LinkContext context;
    ScopedLinkContext scope;
};
