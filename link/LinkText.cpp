/*
 * Finds a user text by id in two steps: the built-in English table supplies a default, then the
 * program's text lookup is asked with that default in hand.
 */
#include "LinkText.h"

#include "basUtils.h"

#include <map>

namespace LinkText {
namespace {
// Built on the first call and only read afterwards, so later lookups pay no construction.
const std::map<int, QString>& BuiltIn() {
    static const std::map<int, QString> texts = {
        {1000, QStringLiteral("Zubi")},
        {1506, QStringLiteral("Failed to open the network adapter: ")},
        {2002, QStringLiteral("Using adapter: ")},
        {4400,
         QStringLiteral("Error: internal conflict regarding download mode status.  Please report this error "
                        "to the software provider.")},
        {4401, QStringLiteral("Discovery Error")},
        {9000, QStringLiteral("Invalid IP address")},
        {9001, QStringLiteral("Assignment in Progress")},
        {9002, QStringLiteral("Normal")},
        {9003, QStringLiteral("DOWNLOAD MODE!")},
        {9004, QStringLiteral("Excellent")},
        {9005, QStringLiteral("Good")},
        {9006, QStringLiteral("Marginal")},
        {9007, QStringLiteral("Poor")},
        {9008, QStringLiteral("Not applicable")},
        {9010, QStringLiteral("WEP Enabled")},
        {9011, QStringLiteral("WEP Disabled")},
        {9012, QStringLiteral("Ad-hoc Mode")},
        {9013, QStringLiteral("Infrastructure Mode")},
    };
    return texts;
}

} // namespace

QString Load(int id) {
    const auto found = BuiltIn().find(id);
    const QString fallback = found == BuiltIn().end() ? QString() : found->second;
    const QString text = basUtils::LoadResStringWrapper(id, fallback);
    // An empty text from the lookup counts as missing, so an id in the built-in table still yields
    // its English text; the result can be empty only for an id the table lacks.
    return text.isEmpty() ? fallback : text;
}

} // namespace LinkText
