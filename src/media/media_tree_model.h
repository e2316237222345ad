// The media tree as a Qt item model for a tree view, with the selection
// rules of the target step: a click on a check box (or the space bar)
// follows the tree's check rules; a media-type or category node that goes
// to mixed is checked fully at once, so one click selects a whole group;
// the selected count is taken 500 ms after the last check change.
//
// Owns its MediaTree. GUI thread only; QtCore.
#pragma once

#include "media/media_tree.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace norvale::media {

class MediaTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MediaTreeModel(QObject* parent = nullptr);

    // Replaces the tree (the model resets).
    void setTree(MediaTree tree);
    const MediaTree& tree() const { return m_tree; }

    QModelIndex indexOf(int node) const;
    int nodeOf(const QModelIndex& index) const;  // MediaTree::kNoNode for the root

    // A click on the node's check box.
    void click(int node);
    // Sets a node's state as a program does (restoring, clearing).
    void setCheckState(int node, CheckState state);
    // Checks the nodes of stored lines (see media::restoreCheckMarks()); the
    // count follows 500 ms later.
    void restoreCheckMarks(const std::vector<std::string>& lines, bool myContactsMode,
                           const std::function<void(int)>& progress = {});
    // Unchecks every node that is not unchecked, in tree order; false when
    // nothing was checked (then nothing changes).
    bool clearSelection();
    // The count of checked leaf nodes; 0 while the model changes nodes
    // itself (then nothing is counted).
    int updateSelectedCount();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // Around a change of a media-type node, which may touch a whole group;
    // always in pairs, the changes the model makes itself inside one
    // included.
    void busyStarted();
    void busyFinished();
    // The selected count, 500 ms after the last change.
    void selectedCountChanged(int count);

private:
    void checking(int node);
    void checked(int node);
    // Runs a change and then tells the views which rows changed.
    template <typename Change>
    void change(Change&& run);

    MediaTree m_tree;
    QTimer m_countTimer;
    bool m_reentry = false;
    int m_depth = 0;
    std::set<int> m_changedParents;
};

}  // namespace norvale::media
