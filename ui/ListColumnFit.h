#pragma once

#include <QList>
#include <QObject>

class QTreeWidget;
class QWidget;

// Keeps a list's columns at their designed widths (wider only where a cell or heading needs more)
// and gives the last column the room that is left, so that the designed widths never need a
// horizontal scroll bar. The last column grows beyond that room only for a text that needs it.
class ListColumnFit : public QObject {
public:
    // One designed width in pixels per column; the object belongs to the list.
    ListColumnFit(QTreeWidget* list, QList<int> designedWidths);
    // Fits every column to the rows the list holds now.
    void Fit();

protected:
    // The room left changes with the list's visible area (a window resized, a scroll bar shown) and
    // with the other columns' widths.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitLastColumn();

    QTreeWidget* list_;
    // The list's viewport, kept apart: its events still arrive while the list is being destroyed,
    // when the list may no longer be asked for it.
    QWidget* viewport_;
    QList<int> designed_;
};
