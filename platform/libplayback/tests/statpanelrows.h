#ifndef QV_TEST_STATPANELROWS_H
#define QV_TEST_STATPANELROWS_H

// Checks of the statistics panel's list as a person reads it.
#include <QHeaderView>
#include <QRect>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace qv {
namespace test {

// Whether `inner` lies inside `outer`, for messages.
inline ::testing::AssertionResult inside(const QRect& inner, const QRect& outer)
{
    if (outer.contains(inner))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << inner.x() << ", " << inner.y() << ") " << inner.width() << " x "
                                         << inner.height() << " is not inside (" << outer.x() << ", " << outer.y()
                                         << ") " << outer.width() << " x " << outer.height();
}

// The width the list's delegate asks for to draw the text of (row, column) under `parent`
// whole: a narrower cell elides it.
inline int wholeTextWidth(const QTreeWidget& list, int row, int column, const QModelIndex& parent = QModelIndex())
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.widget = &list;
    option.font = list.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = list.textElideMode();
    const QModelIndex index = list.model()->index(row, column, parent);
    return list.itemDelegate(index)->sizeHint(option, index).width();
}

// Every provider label, name and value of the panel whole inside the list's viewport.
inline void expectEveryRowReadable(const QTreeWidget& list, int leastRows)
{
    const QHeaderView* header = list.header();
    const QRect viewport = list.viewport()->rect();
    const int indent = list.rootIsDecorated() ? list.indentation() : 0;
    int rows = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = list.topLevelItem(i);
        const QRect labelRow = list.visualItemRect(top);
        // Labels span both columns after the branch indicator.
        EXPECT_TRUE(
            inside(QRect(labelRow.x() + indent, labelRow.y(), wholeTextWidth(list, i, 0), labelRow.height()), viewport))
            << top->text(0).toStdString();
        const QModelIndex label = list.model()->index(i, 0);
        for (int j = 0; j < top->childCount(); ++j) {
            const QTreeWidgetItem* item = top->child(j);
            const QRect row = list.visualItemRect(item);
            const QRect names(header->sectionViewportPosition(0), row.y(), header->sectionSize(0), row.height());
            const QRect values(header->sectionViewportPosition(1), row.y(), header->sectionSize(1), row.height());
            const QString what = item->text(0) + QLatin1Char('=') + item->text(1);
            EXPECT_FALSE(item->text(1).isEmpty()) << what.toStdString();
            EXPECT_TRUE(inside(names, viewport)) << what.toStdString();
            EXPECT_TRUE(inside(values, viewport)) << what.toStdString();
            // Names after two indentations; values right-aligned in their column.
            EXPECT_GE(names.width() - 2 * indent, wholeTextWidth(list, j, 0, label)) << what.toStdString();
            EXPECT_GE(values.width(), wholeTextWidth(list, j, 1, label)) << what.toStdString();
            ++rows;
        }
    }
    EXPECT_GE(rows, leastRows);
}

} // namespace test
} // namespace qv

#endif
