/*
 * Holds the link layer's shared state behind Link(), which returns the installed context or else a
 * single production one; that context and the pools are built on first request.
 */
#include "LinkContext.h"

#include "clsNICpool.h"
#include "clsZubPool.h"

namespace {
LinkContext* gInstalled = nullptr;
} // namespace

LinkContext::LinkContext(std::shared_ptr<IAdapterAccess> adapters, std::shared_ptr<IClock> clock,
                         std::shared_ptr<ISleeper> sleeper, std::shared_ptr<IEventPump> pump)
    : adapters_(std::move(adapters)), clock_(std::move(clock)), sleeper_(std::move(sleeper)),
      pump_(std::move(pump)) {}

// Defined here, where both pool types are complete, because the unique_ptr members must be able to
// delete them.
LinkContext::~LinkContext() = default;

std::unique_ptr<LinkContext> LinkContext::Production() {
    return std::make_unique<LinkContext>(std::make_shared<ZubisuppLibrary>(), std::make_shared<SteadyClock>(),
                                         std::make_shared<ThreadSleeper>(), std::make_shared<QtEventPump>());
}

clsNICpool& LinkContext::gNicPool() {
    if (!nicPool_) {
        nicPool_ = std::make_unique<clsNICpool>();
    }
    return *nicPool_;
}

clsZubPool& LinkContext::gZubPool() {
    if (!zubPool_) {
        zubPool_ = std::make_unique<clsZubPool>();
    }
    return *zubPool_;
}

LinkContext& Link() {
    if (gInstalled != nullptr) {
        return *gInstalled;
    }
    // Reached only while no context is installed; the object then lives until the program ends.
    static std::unique_ptr<LinkContext> production = LinkContext::Production();
    return *production;
}

ScopedLinkContext::ScopedLinkContext(LinkContext& context) : previous_(gInstalled) {
    // Only the address is kept, so the context must outlive this object, and nested scopes must
    // end in reverse order.
    gInstalled = &context;
}

ScopedLinkContext::~ScopedLinkContext() {
    gInstalled = previous_;
}
