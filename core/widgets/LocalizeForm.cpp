/*
 * Replaces the numeric ids kept in a window and its controls by texts and pictures from basUtils.
 * LocalizeForm settles the window's title and font first, then visits each descendant object once,
 * and the kind that KindOf gives it decides which steps apply. Most ids pass two tests,
 * LeadingNumber for a sign that there is an id and WholeInt16 for its value, and a text that fails
 * either stays as it is. Tags survive the run but a tool tip's id is overwritten by its text, so a
 * second call can load captions again but generally not tool tips.
 */
#include "LocalizeForm.h"

#include "Pictures.h"
#include "basUtils.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>

namespace modZubi {

namespace {

enum class Kind {
    Other,
    Label,
    TextBox,
    TabStrip,
    Menu,
    ComboBox,
    Toolbar,
    ListView,
    CommandButton,
    Frame,
    CheckBox,
    OptionButton,
    Image
};

Kind KindOf(QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object)) {
        // An action counts as a menu entry once any menu shows it, even if a toolbar shows it too;
        // other actions get no kind here, and toolbar buttons are reached through their toolbar in
        // LocalizeItems.
        for (QObject* owner : action->associatedObjects()) {
            if (qobject_cast<QMenu*>(owner) != nullptr) {
                return Kind::Menu;
            }
        }
        return Kind::Other;
    }
    if (qobject_cast<QLabel*>(object) != nullptr) {
        // An image must not pass as a Label, because its Tag is a picture id and would be loaded
        // as caption text. Without the property the text is empty and the label is a plain one.
        return object->property("ControlType")
                           .toString()
                           .compare(QLatin1String("Image"), Qt::CaseInsensitive) == 0
                   ? Kind::Image
                   : Kind::Label;
    }
    if (qobject_cast<QRadioButton*>(object) != nullptr) {
        return Kind::OptionButton;
    }
    if (qobject_cast<QCheckBox*>(object) != nullptr) {
        return Kind::CheckBox;
    }
    if (qobject_cast<QPushButton*>(object) != nullptr) {
        return Kind::CommandButton;
    }
    if (qobject_cast<QLineEdit*>(object) != nullptr || qobject_cast<QTextEdit*>(object) != nullptr ||
        qobject_cast<QPlainTextEdit*>(object) != nullptr ||
        qobject_cast<QAbstractSpinBox*>(object) != nullptr) {
        return Kind::TextBox;
    }
    if (qobject_cast<QComboBox*>(object) != nullptr) {
        return Kind::ComboBox;
    }
    if (qobject_cast<QGroupBox*>(object) != nullptr) {
        return Kind::Frame;
    }
    if (qobject_cast<QTabBar*>(object) != nullptr) {
        return Kind::TabStrip;
    }
    if (qobject_cast<QToolBar*>(object) != nullptr) {
        return Kind::Toolbar;
    }
    if (qobject_cast<QTreeWidget*>(object) != nullptr) {
        return Kind::ListView;
    }
    if (qobject_cast<QMenu*>(object) != nullptr) {
        return Kind::Menu;
    }
    return Kind::Other;
}

template <class... Kinds> bool IsOneOf(Kind kind, Kinds... kinds) {
    return ((kind == kinds) || ...);
}

// A missing Tag reads as an empty text, which LeadingNumber turns into 0, meaning no id.
QString TagOf(QObject* object) {
    return object->property("Tag").toString();
}

QString ToolTipOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        return widget->toolTip();
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        return action->toolTip();
    }
    return QString();
}

void SetToolTip(QObject* object, const QString& text) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(text);
    }
}

QString CaptionOf(QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
        return label->text();
    }
    // The common base class covers push buttons, check boxes and radio buttons.
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(object)) {
        return frame->title();
    }
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        return menu->title();
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        return action->text();
    }
    return QString();
}

void SetCaption(QObject* object, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* frame = qobject_cast<QGroupBox*>(object)) {
        frame->setTitle(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    }
}

// The text of a whole-number id text; nullopt when the text is no whole 16-bit number.
std::optional<QString> TextOfWhole(const QString& idText,
                                   const std::optional<QString>& defaultString = std::nullopt) {
    // This is the stricter test: "12abc" has the leading number 12 but is refused here, so its
    // text stays.
    const std::optional<int16_t> id = WholeInt16(idText);
    if (!id) {
        return std::nullopt;
    }
    return basUtils::LoadResStringWrapper(*id, defaultString);
}

// The casts below are unchecked and rely on the kind being KindOf's answer for this same object.
void LocalizeItems(QObject* control, Kind kind) {
    if (kind == Kind::TabStrip) {
        auto* tabs = static_cast<QTabBar*>(control);
        for (int i = 0; i < tabs->count(); ++i) {
            const QString tag = tabs->tabData(i).toString();
            if (LeadingNumber(tag) > 0) {
                if (auto text = TextOfWhole(tag)) {
                    tabs->setTabText(i, *text);
                }
            }
            const QString tip = tabs->tabToolTip(i);
            // Any non-zero number counts for a tip, while a tab's Tag must be positive: "-5" is
            // looked up here but not above.
            if (LeadingNumber(tip) != 0) {
                if (auto text = TextOfWhole(tip)) {
                    tabs->setTabToolTip(i, *text);
                }
            }
        }
    } else if (kind == Kind::Toolbar) {
        for (QAction* button : static_cast<QToolBar*>(control)->actions()) {
            // QAction::toolTip falls back on the action's text when no tip was set, so a numeric
            // button text serves as an id too.
            if (auto text = TextOfWhole(button->toolTip())) {
                button->setToolTip(*text);
            }
        }
    } else if (kind == Kind::ListView) {
        QTreeWidgetItem* header = static_cast<QTreeWidget*>(control)->headerItem();
        for (int column = 0; header != nullptr && column < header->columnCount(); ++column) {
            const QString tag = header->data(column, Qt::UserRole).toString();
            if (LeadingNumber(tag) > 0) {
                if (auto text = TextOfWhole(tag)) {
                    header->setText(column, *text);
                }
            }
        }
    } else if (kind == Kind::Image) {
        const QString tag = TagOf(control);
        if (LeadingNumber(tag) > 0) {
            if (const std::optional<int16_t> id = WholeInt16(tag)) {
                // A picture that cannot be loaded comes back as a null pixmap, which still
                // replaces what the label showed.
                static_cast<QLabel*>(control)->setPixmap(
                    basUtils::LoadResPictureWrapper(*id, basUtils::vbResBitmap));
            }
        }
    }
}

} // namespace

double LeadingNumber(const QString& text) {
    QString compact = text;
    // Blanks go from inside the text as well, so "1 2abc" is read as 12.
    compact.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
    // The pattern takes a sign and a decimal point but no exponent: "-.5x" gives -0.5 and "1e3"
    // gives 1, where WholeInt16 reads 1000.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(compact);
    return match.hasMatch() ? match.captured(0).toDouble() : 0.0;
}

std::optional<int16_t> WholeInt16(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    // Rounding comes before the range test, so 32767.4 is accepted as 32767 and 32767.5 is
    // refused. In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) {
        return std::nullopt;
    }
    return static_cast<int16_t>(rounded);
}

void LocalizeForm(QWidget& window) {
    const double windowId = LeadingNumber(TagOf(&window));
    // The title needs only a leading number and is not held to 16 bits: a Tag of "40000" or
    // "12abc" is used here, though WholeInt16 would refuse both.
    if (windowId != 0 && std::isfinite(windowId) && std::abs(windowId) < 2147483648.0) {
        window.setWindowTitle(basUtils::LoadResStringWrapper(static_cast<int32_t>(std::nearbyint(windowId))));
    }
    QFont font = window.font();
    font.setFamily(basUtils::LoadResStringWrapper(20));
    // If text 21 is no positive whole number, the window keeps its point size and only the family
    // changes.
    if (const std::optional<int16_t> size = WholeInt16(basUtils::LoadResStringWrapper(21));
        size && *size > 0) {
        font.setPointSize(*size);
    }
    window.setFont(font);

    // The search is recursive, so it also returns the inner parts of compound controls, such as
    // the line edit inside a spin box.
    for (QObject* control : window.findChildren<QObject*>()) {
        const Kind kind = KindOf(control);
        if (IsOneOf(kind, Kind::Label, Kind::TextBox, Kind::TabStrip, Kind::ComboBox, Kind::Toolbar,
                    Kind::ListView)) {
            // Set outright, because a control with font settings of its own would not inherit all
            // of the window's. These kinds are all widgets, so the cast holds; a Menu may be a
            // QAction and must stay out of this list.
            static_cast<QWidget*>(control)->setFont(window.font());
        }
        if (IsOneOf(kind, Kind::TabStrip, Kind::CommandButton, Kind::TextBox, Kind::ComboBox,
                    Kind::CheckBox)) {
            const QString tip = ToolTipOf(control);
            if (LeadingNumber(tip) > 0) {
                // The present tip goes along as the loader's default text, as the present caption
                // does below.
                if (auto text = TextOfWhole(tip, tip)) {
                    SetToolTip(control, *text);
                }
            }
        }
        if (IsOneOf(kind, Kind::Label, Kind::CommandButton, Kind::Frame, Kind::CheckBox, Kind::Menu)) {
            const QString tag = TagOf(control);
            if (LeadingNumber(tag) > 0) {
                if (auto text = TextOfWhole(tag, CaptionOf(control))) {
                    SetCaption(control, *text);
                }
            }
        }
        LocalizeItems(control, kind);
    }
}

} // namespace modZubi
