/*
 * Keeps the media tree as parallel arrays indexed by node number in pre-order, with tri-state
 * check boxes that spread down to children and up to parents. Each node with children owns a
 * group: an entry in m_children plus counts of its checked and mixed children. This lets a
 * parent's state be recomputed from two counters instead of a scan; group 0 holds the top-level
 * nodes. Person texts are packed into one string with an end offset per node. setCheckState, which
 * click also uses, assigns the node, pushes plain states down, recomputes ancestors and fires
 * onChecking and onChecked around every single change.
 */
#include "media/media_tree.h"

#include <stdexcept>

namespace norvale::media {
namespace {

// Shared empty list for nodes without children, so children can return a reference in every case.
const std::vector<int> kNoChildren;

}  // namespace

void MediaTree::clear() {
    m_caption.clear();
    m_persons.clear();
    m_personEnd.clear();
    m_data.clear();
    m_parent.clear();
    m_row.clear();
    m_type.clear();
    m_state.clear();
    m_groupOf.clear();
    // After clearing, only group 0 (the top level) remains, with no children and zero counts.
    m_children.assign(1, {});
    m_checkedChildren.assign(1, 0);
    m_mixedChildren.assign(1, 0);
}

int MediaTree::append(int parent, std::string caption, std::int32_t data, CheckType type,
                      std::string_view person) {
    if (parent != kNoNode) {
        if (parent < 0 || parent >= size())
            throw std::out_of_range("media tree: no node " + std::to_string(parent));
        // Pre-order holds when the new node follows the last node's subtree.
        int ancestor = size() - 1;
        while (ancestor != kNoNode && ancestor != parent)
            ancestor = m_parent[ancestor];
        if (ancestor != parent)
            throw std::logic_error("media tree: a node can only be appended under the last node "
                                   "or one of its ancestors");
    }
    int group = 0;
    if (parent != kNoNode) {
        // A node's group is made when its first child arrives, so leaves keep m_groupOf at -1.
        if (m_groupOf[parent] < 0) {
            m_groupOf[parent] = static_cast<int>(m_children.size());
            m_children.emplace_back();
            m_checkedChildren.push_back(0);
            m_mixedChildren.push_back(0);
        }
        group = m_groupOf[parent];
    }
    const int node = size();
    // m_row is the node's index among its siblings.
    m_row.push_back(static_cast<int>(m_children[group].size()));
    m_children[group].push_back(node);
    m_caption.push_back(std::move(caption));
    m_persons.append(person);
    m_personEnd.push_back(static_cast<std::uint32_t>(m_persons.size()));
    m_data.push_back(data);
    m_parent.push_back(parent);
    m_type.push_back(type);
    m_state.push_back(CheckState::Unchecked);
    m_groupOf.push_back(-1);
    return node;
}

std::string_view MediaTree::person(int node) const {
    // Node 0's text starts at offset 0, and every other node's starts at the previous node's end.
    // For example, persons "Ann", "" and "Bo" give ends 3, 3 and 5, so node 2 reads offsets 3 to
    // 5.
    const std::uint32_t begin = node == 0 ? 0 : m_personEnd[node - 1];
    return std::string_view(m_persons).substr(begin, m_personEnd[node] - begin);
}

std::string MediaTree::displayText(int node) const {
    const std::string_view who = person(node);
    if (who.empty()) return m_caption[node];
    std::string text;
    // The 3 extra bytes are the separator: a space, one byte and a space.
    text.reserve(m_caption[node].size() + 3 + who.size());
    text += m_caption[node];
    text += " \x97 ";
    text += who;
    return text;
}

const std::vector<int>& MediaTree::children(int node) const {
    if (node == kNoNode) return m_children[0];
    const int group = m_groupOf[node];
    // A leaf gets the shared empty list.
    return group < 0 ? kNoChildren : m_children[group];
}

bool MediaTree::cascades(int node) const {
    // The invisible root cascades.
    return node == kNoNode || m_type[node] == CheckType::Cascading;
}

void MediaTree::click(int node) {
    const CheckState state = m_state[node];
    CheckState next = CheckState::Unchecked;
    // Nodes whose parent cascades, top-level nodes included, step from Unchecked to Mixed to
    // Checked and back to Unchecked. Other nodes toggle, with Mixed going to Checked.
    if (cascades(m_parent[node])) {
        next = state == CheckState::Unchecked ? CheckState::Mixed
               : state == CheckState::Mixed   ? CheckState::Checked
                                              : CheckState::Unchecked;
    } else {
        next = state == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked;
    }
    setCheckState(node, next);
}

void MediaTree::setCheckState(int node, CheckState state) {
    if (node < 0 || node >= size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(node) + ")");
    // Setting the current state changes nothing and fires no callbacks.
    if (m_state[node] == state) return;
    if (onChecking) onChecking(node);
    assign(node, state);
    // Mixed is not pushed down, so a node set to Mixed leaves its children as they are.
    if (state != CheckState::Mixed) setDown(node, state);
    recomputeUp(node);
    if (onChecked) onChecked(node);
}

void MediaTree::assign(int node, CheckState state) {
    const CheckState old = m_state[node];
    if (old == state) return;
    m_state[node] = state;
    const int parent = m_parent[node];
    const int group = parent == kNoNode ? 0 : m_groupOf[parent];
    // Bool differences move each counter by -1, 0 or +1. For example, going from Checked to Mixed
    // lowers the checked count by one and raises the mixed count by one.
    m_checkedChildren[group] += (state == CheckState::Checked) - (old == CheckState::Checked);
    m_mixedChildren[group] += (state == CheckState::Mixed) - (old == CheckState::Mixed);
}

void MediaTree::setDown(int node, CheckState state) {
    // Children follow a node whose own parent cascades, unless the node has
    // no check type of its own (a record).
    if (!cascades(m_parent[node]) || m_type[node] == CheckType::None) return;
    // setDown on a child returns at once unless this node cascades, so a non-cascading node passes
    // its state to its children but no further.
    for (int child : children(node)) {
        if (m_state[child] != state) {
            if (onChecking) onChecking(child);
            assign(child, state);
            if (onChecked) onChecked(child);
        }
        setDown(child, state);
    }
}

void MediaTree::recomputeUp(int node) {
    // The walk stops at the first ancestor whose own parent does not cascade.
    for (int parent = m_parent[node]; parent != kNoNode && cascades(m_parent[parent]);
         parent = m_parent[parent]) {
        const int group = m_groupOf[parent];
        const int count = static_cast<int>(m_children[group].size());
        // For example, three children with two checked give Mixed, all three checked give Checked,
        // and none checked or mixed give Unchecked.
        const CheckState computed =
            m_checkedChildren[group] == count                              ? CheckState::Checked
            : m_checkedChildren[group] == 0 && m_mixedChildren[group] == 0 ? CheckState::Unchecked
                                                                           : CheckState::Mixed;
        // Once an ancestor is unchanged, those above it cannot change, so the walk ends.
        if (computed == m_state[parent]) return;
        // The flag is saved and restored so that a callback which changes states again leaves it
        // as the outer call had it.
        const bool outer = m_recomputing;
        m_recomputing = true;
        if (onChecking) onChecking(parent);
        assign(parent, computed);
        if (onChecked) onChecked(parent);
        m_recomputing = outer;
    }
}

int MediaTree::checkedLeafCount() const {
    int count = 0;
    for (int node = 0; node < size(); ++node)
        count += m_state[node] == CheckState::Checked && m_groupOf[node] < 0;
    return count;
}

bool MediaTree::anyChecked() const {
    for (CheckState state : m_state)
        if (state == CheckState::Checked) return true;
    return false;
}

}  // namespace norvale::media
