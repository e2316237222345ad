// The media tree of the target step: media types at the top, categories
// below them, one node per record, each with a caption, a data value (-1
// for groups, "RecordID" for records) and a check state. A record node may
// also name its person, shown beside the caption.
//
// Nodes are kept in pre-order, so a node's tree position is its index; the
// tree only grows by appending a node under the last node or one of its
// ancestors, which is how the tree is built from a table. Check changes
// follow the check box rules of the tree: a click cycles by the parent's
// check type, setting a node cascades down and recomputes the ancestors,
// and every change is announced before (checking) and after (checked).
//
// Plain C++; not thread-safe. The handlers may change check states again
// from inside the checked notification.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::media {

enum class CheckState : std::uint8_t { Unchecked, Checked, Mixed };
enum class CheckType : std::uint8_t { None, Plain, Cascading };

class MediaTree {
public:
    static constexpr int kNoNode = -1;  // the invisible root, as a parent

    void clear();
    // Appends a node as the last child of `parent` (kNoNode: top level),
    // which must be the last node or one of its ancestors. Returns its
    // tree position. `person` ("Maria Lopez") is copied.
    int append(int parent, std::string caption, std::int32_t data, CheckType type,
               std::string_view person = {});

    int size() const { return static_cast<int>(m_parent.size()); }
    int parent(int node) const { return m_parent[node]; }
    // Position among the parent's children.
    int row(int node) const { return m_row[node]; }
    const std::vector<int>& children(int node) const;  // kNoNode: the top level
    bool hasChildren(int node) const { return !children(node).empty(); }
    const std::string& caption(int node) const { return m_caption[node]; }
    // The person given to append(); empty for groups and outlet-only records.
    std::string_view person(int node) const;
    // What the tree shows: the caption, then " \x97 " (an em dash in
    // Windows-1252) and the person when there is one.
    std::string displayText(int node) const;
    std::int32_t data(int node) const { return m_data[node]; }
    CheckType checkType(int node) const { return m_type[node]; }
    CheckState checkState(int node) const { return m_state[node]; }

    // The check box of `node` clicked, or the space bar on it: under a
    // plain parent unchecked <-> checked; under a cascading one unchecked,
    // mixed, checked, unchecked.
    void click(int node);
    // Sets the state; checked and unchecked go down to the children when the
    // node's parent cascades, and the ancestors are recomputed.
    void setCheckState(int node, CheckState state);

    // Leaf nodes (no children) that are checked.
    int checkedLeafCount() const;
    bool anyChecked() const;

    // True while the states of ancestors are recomputed from their children,
    // so that handlers can tell such changes from the ones asked for.
    bool recomputing() const { return m_recomputing; }

    // Called before and after every change of a node's state, cascaded
    // changes included.
    std::function<void(int node)> onChecking;
    std::function<void(int node)> onChecked;

private:
    bool cascades(int node) const;  // whether `node`'s children follow it
    void assign(int node, CheckState state);
    void setDown(int node, CheckState state);
    void recomputeUp(int node);

    std::vector<std::string> m_caption;
    // The persons of all nodes end to end, one allocation for the whole
    // tree; m_personEnd[node] is where the node's person ends.
    std::string m_persons;
    std::vector<std::uint32_t> m_personEnd;
    std::vector<std::int32_t> m_data;
    std::vector<int> m_parent;
    std::vector<int> m_row;
    std::vector<CheckType> m_type;
    std::vector<CheckState> m_state;
    // Children of groups only: m_groupOf[node] indexes m_children, -1 for a
    // node without children. Entry 0 holds the top level.
    std::vector<int> m_groupOf;
    std::vector<std::vector<int>> m_children{1};
    // Per group entry: children that are checked, and mixed.
    std::vector<int> m_checkedChildren{0};
    std::vector<int> m_mixedChildren{0};
    bool m_recomputing = false;
};

}  // namespace norvale::media
