#pragma once

#include <QString>

// The user texts the link layer shows (status words of the device list, discovery's adapter line and
// boxes), by text id through the program's text lookup, with the English text as the default for a
// table that lacks the id.
namespace LinkText {
QString Load(int id);
} // namespace LinkText
