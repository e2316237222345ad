/*
 * Shows a MediaTree in Qt views. Each QModelIndex carries its node's tree position as internal id,
 * and row and parent come from the tree's own lists. Every check change runs through change(),
 * which may nest. The tree's onChecking and onChecked hooks, bound again whenever the tree is
 * replaced, emit the busy signals and collect the parents of changed nodes. Only when the
 * outermost change ends does the model emit one dataChanged per collected parent. Each checked
 * change also restarts a single-shot timer, whose timeout emits the selected count.
 */
#include "media/media_tree_model.h"

#include "media/media_tree_builder.h"
#include "util/windows1252.h"

namespace norvale::media {
namespace {

// Delay between the last check change and the count being emitted. Each change restarts the timer,
// so a burst of changes gives one count.
constexpr int kCountDelayMs = 500;

Qt::CheckState toQt(CheckState state) {
    switch (state) {
    case CheckState::Checked:
        return Qt::Checked;
    case CheckState::Mixed:
        return Qt::PartiallyChecked;
    case CheckState::Unchecked:
        break;
    }
    return Qt::Unchecked;
}

}  // namespace

MediaTreeModel::MediaTreeModel(QObject* parent) : QAbstractItemModel(parent) {
    m_countTimer.setSingleShot(true);
    m_countTimer.setInterval(kCountDelayMs);
    // A timeout that fires while the model is changing nodes itself emits nothing.
    connect(&m_countTimer, &QTimer::timeout, this, [this] {
        if (!m_reentry) emit selectedCountChanged(updateSelectedCount());
    });
    // These hooks let each state change made inside MediaTree reach checking() and checked().
    m_tree.onChecking = [this](int node) { checking(node); };
    m_tree.onChecked = [this](int node) { checked(node); };
}

void MediaTreeModel::setTree(MediaTree tree) {
    beginResetModel();
    m_tree = std::move(tree);
    // The incoming tree's callbacks are replaced, so its changes report to this model rather than
    // to whatever the tree was bound to before.
    m_tree.onChecking = [this](int node) { checking(node); };
    m_tree.onChecked = [this](int node) { checked(node); };
    endResetModel();
}

QModelIndex MediaTreeModel::indexOf(int node) const {
    if (node < 0 || node >= m_tree.size()) return {};
    // The row comes from the tree's stored row, and the internal id is the node itself, which
    // nodeOf() reads back.
    return createIndex(m_tree.row(node), 0, static_cast<quintptr>(node));
}

int MediaTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : MediaTree::kNoNode;
}

template <typename Change>
void MediaTreeModel::change(Change&& run) {
    // m_depth counts nested change() calls. Only the outermost call emits dataChanged.
    ++m_depth;
    try {
        run();
    } catch (...) {
        --m_depth;
        throw;
    }
    if (--m_depth > 0) return;
    // One update per group of siblings, however many of them changed.
    const std::set<int> parents = std::move(m_changedParents);
    m_changedParents.clear();
    for (int parent : parents) {
        // kNoNode stands for the top level: indexOf() turns it into an invalid index, which means
        // the view's root.
        const int rows = static_cast<int>(m_tree.children(parent).size());
        const QModelIndex parentIndex = indexOf(parent);
        // Each parent in the set has at least the changed child, so rows - 1 is never below 0.
        emit dataChanged(index(0, 0, parentIndex), index(rows - 1, 0, parentIndex),
                         {Qt::CheckStateRole});
    }
}

void MediaTreeModel::click(int node) {
    change([&] { m_tree.click(node); });
}

void MediaTreeModel::setCheckState(int node, CheckState state) {
    change([&] { m_tree.setCheckState(node, state); });
}

void MediaTreeModel::restoreCheckMarks(const std::vector<std::string>& lines, bool myContactsMode,
                                       const std::function<void(int)>& progress) {
    change([&] { media::restoreCheckMarks(m_tree, lines, myContactsMode, progress); });
}

bool MediaTreeModel::clearSelection() {
    // Returning before change() means a selection with nothing checked emits no signals.
    if (!m_tree.anyChecked()) return false;
    change([&] {
        // Nodes already unchecked by an earlier cascade in this loop fail the state test and are
        // skipped.
        for (int node = 0; node < m_tree.size(); ++node)
            if (m_tree.checkState(node) != CheckState::Unchecked)
                m_tree.setCheckState(node, CheckState::Unchecked);
    });
    return true;
}

int MediaTreeModel::updateSelectedCount() {
    // While the model is setting a node itself, the partial count would be misleading, so 0 is
    // returned.
    if (m_reentry) return 0;
    return m_tree.checkedLeafCount();
}

void MediaTreeModel::checking(int node) {
    // A change made from inside checked() belongs to the one that caused it,
    // which announces its end once: the two signals come in pairs.
    if (!m_reentry && m_tree.parent(node) == MediaTree::kNoNode) emit busyStarted();
}

void MediaTreeModel::checked(int node) {
    // The parent is recorded even on the nested path, so rows changed by the model's own follow-up
    // change are refreshed too.
    m_changedParents.insert(m_tree.parent(node));
    if (m_reentry) return;
    const bool topLevel = m_tree.parent(node) == MediaTree::kNoNode;
    // A category is any non-top-level node that has children.
    const bool category = !topLevel && m_tree.hasChildren(node);
    // A group clicked to mixed is checked fully; a group that is mixed
    // because some of its children are stays so.
    if ((topLevel || category) && !m_tree.recomputing() &&
        m_tree.checkState(node) == CheckState::Mixed) {
        // m_reentry makes the nested hooks record parents only, so they emit no busy signals and
        // do not recurse back into this step.
        m_reentry = true;
        try {
            m_tree.setCheckState(node, CheckState::Checked);
        } catch (...) {
            m_reentry = false;
            throw;
        }
        m_reentry = false;
    }
    // Restarting the timer pushes the count back to 500 ms after the latest change.
    m_countTimer.start();
    // Only the outer call reaches this line, so each busyStarted from checking() gets exactly one
    // busyFinished.
    if (topLevel) emit busyFinished();
}

QModelIndex MediaTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // The model has only column 0. Negative rows and other columns give an invalid index.
    if (column != 0 || row < 0) return {};
    // An invalid parent maps to kNoNode, whose children are the top-level nodes.
    const std::vector<int>& children = m_tree.children(nodeOf(parent));
    if (row >= static_cast<int>(children.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[row]));
}

QModelIndex MediaTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(m_tree.parent(nodeOf(child)));
}

int MediaTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column-0 items have children, as Qt item models expect.
    if (parent.column() > 0) return 0;
    return static_cast<int>(m_tree.children(nodeOf(parent)).size());
}

int MediaTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant MediaTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        // The tree holds Windows-1252 text, so it is converted to UTF-8 before QString decodes it.
        return QString::fromStdString(util::windows1252ToUtf8(m_tree.displayText(node)));
    case Qt::CheckStateRole:
        return toQt(m_tree.checkState(node));
    case Qt::UserRole:
        // UserRole gives the node's data value: -1 for groups and the RecordID for records.
        return m_tree.data(node);
    default:
        return {};
    }
}

bool MediaTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
    // Views ask for the next state by their own rule; the tree's rule holds.
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    // The value the view proposes is ignored: the click goes through MediaTree::click, and its
    // cycle decides the next state.
    click(nodeOf(index));
    return true;
}

Qt::ItemFlags MediaTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Every valid item is checkable, groups included.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace norvale::media
