#pragma once

#include <QString>

#include <functional>

// The user texts the link layer shows (status words of the device list, discovery's adapter line and
// boxes), by text id. Start-up points the loader at the program's text lookup; until then, and in
// tests, the built-in English texts answer.
namespace LinkText {
using Loader = std::function<QString(int id, const QString& fallback)>;
void SetLoader(Loader loader);
QString Load(int id);

// Message boxes the link layer shows (an adapter that cannot be opened, a device that contradicts
// itself), through the program's message seam; without one they are only logged by their callers.
enum class BoxIcon { None, Warning };
using MessageBoxHook = std::function<void(const QString& text, const QString& title, BoxIcon icon)>;
void SetMessageBox(MessageBoxHook hook);
void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon);
} // namespace LinkText
