#pragma once

#include <QString>

#include <deque>
#include <optional>
#include <vector>

// The one way the program asks the user anything: message boxes, input boxes and the modal message
// dialog. Production installs a backend that shows real windows; a test answers in advance with
// setNextAnswer / setNextInput and reads what was asked from History(). Without a backend (and
// without a queued answer) every question gets its safe default at once, so no test ever blocks on
// a window nobody will close.
class MessageBox {
public:
    enum Button : unsigned {
        NoButton = 0,
        Ok = 1u << 0,
        Cancel = 1u << 1,
        Yes = 1u << 2,
        No = 1u << 3,
    };
    enum Icon { NoIcon, Information, Exclamation, Critical, Question };
    enum class Kind { Box, Input, MessageDialog };

    // One question as it was asked, and how it was answered.
    struct Asked {
        Kind kind = Kind::Box;
        QString text;
        QString title;
        unsigned buttons = Ok;
        Icon icon = NoIcon;
        QString inputDefault;
        int textId = 0;
        Button answer = NoButton;
        std::optional<QString> input;
    };

    // What really shows the windows (core/widgets installs one).
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual Button ShowBox(const Asked& box) = 0;
        // nullopt: the box was cancelled.
        virtual std::optional<QString> ShowInput(const Asked& box) = 0;
    };

    // A message box with the given buttons (an OR of Button values); returns the button pressed.
    static Button Show(const QString& text, const QString& title, unsigned buttons = Ok, Icon icon = NoIcon);
    // An input box; nullopt when cancelled.
    static std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                           const QString& defaultText = QString());
    // Called by the modal message dialog before it runs its own loop: true when the dialog must not
    // wait for the user (a test answered it in advance, or no interactive backend is installed).
    static bool AnsweredWithoutWaiting(int textId, const QString& text);

    static void SetBackend(Backend* backend);
    static bool IsInteractive();

    // Test hooks.
    static void setNextAnswer(Button answer);
    static void setNextInput(std::optional<QString> input);
    static const std::vector<Asked>& History();
    static void ResetForTesting();

private:
    static Button DefaultAnswer(unsigned buttons);
};
