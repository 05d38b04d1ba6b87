#include "ListColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

ListColumnFit::ListColumnFit(QTreeWidget* list, QList<int> designedWidths)
    : QObject(list), list_(list), viewport_(list->viewport()), designed_(std::move(designedWidths)) {
    // The header's own stretch keeps the last column no wider than the room, cutting its text.
    list_->header()->setStretchLastSection(false);
    for (int column = 0; column < designed_.size(); ++column) {
        list_->setColumnWidth(column, designed_[column]);
    }
    viewport_->installEventFilter(this);
    // A column the user widens or narrows takes its room from the last one, or gives it back.
    connect(list_->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column + 1 < designed_.size()) {
            FitLastColumn();
        }
    });
    FitLastColumn();
}

void ListColumnFit::Fit() {
    for (int column = 0; column + 1 < designed_.size(); ++column) {
        list_->resizeColumnToContents(column);
        list_->setColumnWidth(column, std::max(designed_[column], list_->columnWidth(column)));
    }
    FitLastColumn();
}

void ListColumnFit::FitLastColumn() {
    if (designed_.isEmpty()) {
        return;
    }
    const int last = static_cast<int>(designed_.size()) - 1;
    int room = list_->viewport()->width();
    for (int column = 0; column < last; ++column) {
        room -= list_->columnWidth(column);
    }
    const QAbstractItemView* view = list_;
    const int needed = std::max(view->sizeHintForColumn(last), list_->header()->sectionSizeHint(last));
    list_->setColumnWidth(last, std::max(room, needed));
}

bool ListColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        FitLastColumn();
    }
    return QObject::eventFilter(watched, event);
}
