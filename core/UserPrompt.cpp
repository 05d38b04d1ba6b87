#include "UserPrompt.h"

namespace UserPrompt {

namespace {
Handler& Current() {
    static Handler handler;
    return handler;
}
} // namespace

Answer Show(const QString& text, const QString& title, Buttons buttons, Icon icon) {
    if (Current()) {
        return Current()(Request{text, title, buttons, icon});
    }
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

Handler SetHandler(Handler handler) {
    Handler previous = std::move(Current());
    Current() = std::move(handler);
    return previous;
}

} // namespace UserPrompt
