#pragma once

#include <QTableView>

// A table view for models with very many rows (a search result of a
// million stations), whose accessibility stays bounded.
//
// The stock accessible table makes every cell a client asks about an
// accessible child and keeps it until the model is reset, and lists every
// cell of the model as a child: an assistive tool that reads the table's
// children (as screen readers do) makes millions of objects, in the program
// and on the accessibility bus. Here the table's children are the column
// headers and the cells of the rows on screen, in that order; any other
// cell is reached through the table interface (cellAt(), with rowCount()
// for the whole model), and at most CachedCells cell objects are kept, the
// ones used last. Focus and selection events name the cell by its place
// among those children.
//
// A model that learns its rows as it goes (canFetchMore()) is asked for
// its end when the cursor goes there (Ctrl+End), so that the end is the
// result's last row: by its invokable fetchEnd() when it has one (the last
// rows at once), else by fetching the rest. Rows a model inserts above
// the rows on screen (rows it counts before those it showed first) keep
// the rows on screen where they are: the scroll bar follows.
class LargeTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int CachedCells = 512;
    // Fetches in a row that learn no rows before Ctrl+End gives up on the rest.
    static constexpr int MaxIdleFetches = 64;

    explicit LargeTableView(QWidget *parent = nullptr);

    // The rows on screen: the first one and how many.
    int firstShownRow() const;
    int shownRows() const;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
