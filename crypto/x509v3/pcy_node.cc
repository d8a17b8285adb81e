// Nodes and levels of the policy tree.
#include "internal/pcy.h"
#include "internal/x509v3_impl.h"

namespace tamzel::pcy {

namespace {

// First index whose valid policy is not below oid (after = true: above).
int bound(const VARNEL_PTR_STACK* nodes, const ASN1_OBJECT* oid, bool after) {
    // The search keeps the answer within lo..hi, so an empty list gives 0. For policies A, B, B, C
    // and oid B it returns 1 with after false and 3 with after true, which encloses the run of
    // equal policies. The nodes must already be in OBJ_compare order.
    int lo = 0;
    int hi = VARNEL_sk_count(nodes);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = OBJ_compare(static_cast<const PCY_NODE*>(VARNEL_sk_value(nodes, mid))->data->valid_policy, oid);
        if (c < 0 || (after && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool in_set(const VARNEL_PTR_STACK* set, const ASN1_OBJECT* oid) {
    for (int i = 0; i < VARNEL_sk_count(set); i++)
        if (OBJ_compare(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(set, i)), oid) == 0)
            return true;
    return false;
}

}  // namespace

// Inserting at the upper bound puts a node behind those with an equal policy and keeps the list
// sorted, which every search through bound depends on.
bool node_list_insert(VARNEL_PTR_STACK* nodes, PCY_NODE* node) {
    return VARNEL_sk_insert(nodes, node, bound(nodes, node->data->valid_policy, true)) > 0;
}

PCY_NODE* varl_policy_node_list_find(const VARNEL_PTR_STACK* nodes, const ASN1_OBJECT* oid) {
    const int i = bound(nodes, oid, false);
    if (i >= VARNEL_sk_count(nodes))
        return nullptr;
    auto* node = static_cast<PCY_NODE*>(VARNEL_sk_value(nodes, i));
    return OBJ_compare(node->data->valid_policy, oid) == 0 ? node : nullptr;
}

// One policy can appear in a level several times under different parents, so the scan starts at
// the first equal policy and walks the run until the parent matches or the policy changes.
PCY_NODE* varl_policy_level_find(const PCY_LEVEL* level, const PCY_NODE* parent, const ASN1_OBJECT* oid) {
    for (int i = bound(level->nodes, oid, false); i < VARNEL_sk_count(level->nodes); i++) {
        auto* node = static_cast<PCY_NODE*>(VARNEL_sk_value(level->nodes, i));
        if (OBJ_compare(node->data->valid_policy, oid) != 0)
            break;
        if (node->parent == parent)
            return node;
    }
    return nullptr;
}

// On failure no node stays in the level and neither count has changed, since both are raised only
// at the end. data is borrowed: releasing the node does not free it. With a null level the node is
// in no list and the caller must keep track of it.
PCY_NODE* varl_policy_level_add_node(PCY_LEVEL* level, PCY_DATA* data, PCY_NODE* parent, PCY_TREE* tree) {
    if (tree != nullptr && tree->node_count >= PCY_TREE_MAX_NODES) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_POLICY_TREE_TOO_LARGE);
        return nullptr;
    }
    auto* node = static_cast<PCY_NODE*>(VARL_zalloc(sizeof(PCY_NODE)));
    if (node == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    node->data = data;
    node->parent = parent;
    if (level != nullptr) {
        if (OBJ_object_to_nid(data->valid_policy) == kNidAnyPolicy) {
            // anyPolicy is held outside the sorted list, one per level, and a second one is
            // refused without raising an error.
            if (level->any_policy != nullptr) {
                VARL_free(node);
                return nullptr;
            }
            level->any_policy = node;
        } else if ((level->nodes == nullptr && (level->nodes = VARNEL_sk_create_empty()) == nullptr) ||
                   !node_list_insert(level->nodes, node)) {
            VARL_free(node);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    if (tree != nullptr)
        tree->node_count++;
    if (parent != nullptr)
        parent->nchild++;
    return node;
}

bool varl_policy_node_matches(const PCY_LEVEL* level, const PCY_NODE* node, const ASN1_OBJECT* oid) {
    const PCY_DATA* x = node->data;
    // An unmapped node, or one in a level that inhibits mapping, stands only for its own policy.
    // Otherwise the expected set replaces it: a node for A mapped to B and C matches B or C, but
    // not A unless the set holds A.
    if ((level->flags & kPcyInhibitMap) || !(x->flags & kPcyMapMask))
        return OBJ_compare(x->valid_policy, oid) == 0;
    return in_set(x->expected_policy_set, oid);
}

void varl_policy_node_release(PCY_NODE* node) { VARL_free(node); }

}  // namespace tamzel::pcy

extern "C" void PCY_node_print(BIO* out, const PCY_NODE* node, int indent) {
    const PCY_DATA* data = node->data;
    char buf[80];
    OBJ_object_to_text(buf, sizeof buf, data->valid_policy, 0);
    BIO_format(out, "%*sPolicy: %s\n", indent, "", buf);
    BIO_format(out, "%*s%s\n", indent + 2, "", (data->flags & kPcyCritical) ? "Critical" : "Non Critical");
    if (data->qualifier_set != nullptr) {
        certpol_qualifiers_print(out, data->qualifier_set, indent + 2);
        BIO_puts(out, "\n");
    } else {
        BIO_format(out, "%*sNo Qualifiers\n", indent + 2, "");
    }
}
