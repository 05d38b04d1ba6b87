#pragma once

#include <QString>

#include <functional>

// The one way in which the program's logic shows a message box. The widget layer installs real
// message boxes; tests install a handler that records the request and answers in advance. Without
// a handler nothing is shown and the box answers OK (Yes/No boxes answer No).
namespace UserPrompt {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Critical, Exclamation, Information, Question };
enum class Answer { Ok, Cancel, Yes, No };

struct Request {
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
};

using Handler = std::function<Answer(const Request&)>;

Answer Show(const QString& text, const QString& title, Buttons buttons = Buttons::Ok, Icon icon = Icon::None);
// Installs a handler (an empty one restores the silent default) and returns the previous one.
Handler SetHandler(Handler handler);

} // namespace UserPrompt
