// Certificate policy processing over one chain (RFC 5280 6.1): the tree of
// valid policies, its levels and the resulting policy sets.
#include "internal/pcy.h"
#include "internal/x509v3_impl.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace tamzel::pcy;

// Tree states.
constexpr int kStateValid = 1;
// The states are bits. chain_state picks valid or empty and may add explicit, giving for example 5
// for valid and explicit or 6 for empty and explicit, so callers test them with &.
constexpr int kStateEmpty = 2;
constexpr int kStateExplicit = 4;

bool self_issued(X509* x) { return (X509_cached_ext_flags(x) & XFLAG_SELF_ISSUED) != 0; }

X509* chain_at(VARNEL_PTR_STACK* chain, int i) { return static_cast<X509*>(VARNEL_sk_value(chain, i)); }

// Lowers a counter to the certificate's own skip value.
void lower_to(int* counter, int32_t skip) {
    // A negative skip leaves the counter alone, and a larger one cannot raise it: a counter of 3
    // stays 3 with skip 5 and becomes 1 with skip 1.
    if (skip >= 0 && skip < *counter)
        *counter = skip;
}

// On failure data is not in the list, so the caller still owns it and has to release it.
bool record_extra(PCY_TREE* tree, PCY_DATA* data) {
    if ((tree->extra_data == nullptr && (tree->extra_data = VARNEL_sk_create_empty()) == nullptr) ||
        !VARNEL_sk_append(tree->extra_data, data)) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// Data the tree owns: made here, recorded in the extra list.
PCY_DATA* extra_data_new(PCY_TREE* tree, const ASN1_OBJECT* oid, uint32_t flags, VARNEL_PTR_STACK* quals) {
    PCY_DATA* data = varl_policy_data_new(nullptr, oid, (flags & kPcyCritical) != 0);
    if (data == nullptr)
        return nullptr;
    data->flags |= flags;
    data->qualifier_set = quals;
    // Once this succeeds the tree owns data. Callers must not release it, even when their next
    // step fails; it goes away with the tree.
    if (!record_extra(tree, data)) {
        varl_policy_data_release(data);
        return nullptr;
    }
    return data;
}

// 6.1.3 (d) (1): children for the certificate's policies matching p's nodes.
bool link_matching(PCY_TREE* tree, PCY_LEVEL* level, const PCY_CACHE* cache) {
    // The levels form one array, so the level above is the previous element. This needs level to
    // be at index 1 or higher.
    const PCY_LEVEL* p = level - 1;
    for (int i = 0; i < VARNEL_sk_count(cache->data); i++) {
        auto* data = static_cast<PCY_DATA*>(VARNEL_sk_value(cache->data, i));
        bool matched = false;
        for (int j = 0; j < VARNEL_sk_count(p->nodes); j++) {
            auto* node = static_cast<PCY_NODE*>(VARNEL_sk_value(p->nodes, j));
            if (varl_policy_node_matches(p, node, data->valid_policy)) {
                // One certificate policy can get several children here. If A and B above are both
                // mapped to C, the new level holds two nodes for C, one under each parent.
                if (varl_policy_level_add_node(level, data, node, tree) == nullptr)
                    return false;
                matched = true;
            }
        }
        // The anyPolicy node above is only the fallback, used when none of the listed nodes
        // matched this policy.
        if (!matched && p->any_policy != nullptr && varl_policy_level_add_node(level, data, p->any_policy, tree) == nullptr)
            return false;
    }
    return true;
}

// The new data takes its criticality from the parent but its qualifiers from this certificate's
// anyPolicy, and the shared flag records that the set belongs to the cache. cache->any_policy must
// not be null: tree_init sets kPcyInhibitAny on levels without one, and PCY_check_chain then skips
// this path.
bool add_any_child(PCY_TREE* tree, PCY_LEVEL* level, PCY_NODE* parent, const ASN1_OBJECT* oid,
                   const PCY_CACHE* cache) {
    PCY_DATA* data = extra_data_new(tree, oid, (parent->data->flags & kPcyCritical) | kPcySharedQuals,
                                    cache->any_policy->qualifier_set);
    return data != nullptr && varl_policy_level_add_node(level, data, parent, tree) != nullptr;
}

// 6.1.3 (d) (2): p's nodes left without children take them from anyPolicy.
bool link_unmatched(PCY_TREE* tree, PCY_LEVEL* level, const PCY_CACHE* cache) {
    const PCY_LEVEL* p = level - 1;
    for (int j = 0; j < VARNEL_sk_count(p->nodes); j++) {
        auto* node = static_cast<PCY_NODE*>(VARNEL_sk_value(p->nodes, j));
        // A mapped node's children are its expected policies (RFC 5280
        // 6.1.3 (d) (2)), also when anyPolicy was mapped to make it.
        if (!(p->flags & kPcyInhibitMap) && (node->data->flags & kPcyMapMask)) {
            const VARNEL_PTR_STACK* expected = node->data->expected_policy_set;
            // With mapping a node should have one child for each expected policy, so equal counts
            // mean that none is missing. With B and C expected and only B present, the count is 1
            // against 2, the loop finds B and adds C.
            if (node->nchild == VARNEL_sk_count(expected))
                continue;
            for (int k = 0; k < VARNEL_sk_count(expected); k++) {
                const auto* oid = static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(expected, k));
                if (varl_policy_level_find(level, node, oid) == nullptr && !add_any_child(tree, level, node, oid, cache))
                    return false;
            }
        } else if (node->nchild == 0 && !add_any_child(tree, level, node, node->data->valid_policy, cache)) {
            return false;
        }
    }
    // The new level gets an anyPolicy node here only if the level above still has one. result_sets
    // builds on this when it stops at the first level without one.
    if (p->any_policy != nullptr && varl_policy_level_add_node(level, cache->any_policy, p->any_policy, tree) == nullptr)
        return false;
    return true;
}

// Lowering the parent's count is what lets prune, which works upwards, see the parent as childless
// in its turn.
void remove_node_at(VARNEL_PTR_STACK* nodes, int i) {
    auto* node = static_cast<PCY_NODE*>(VARNEL_sk_delete(nodes, i));
    if (node->parent != nullptr)
        node->parent->nchild--;
    varl_policy_node_release(node);
}

// 6.1.4 (b) (2) and 6.1.3 (d) (3), (f): drops mapped nodes where mapping is
// inhibited, then every childless node above. false when the tree is empty.
bool prune(PCY_TREE* tree, int k) {
    // The loops over nodes in this function run from the end, because deleting an entry moves the
    // later ones down by one index.
    PCY_LEVEL* level = &tree->levels[k];
    if (level->flags & kPcyInhibitMap)
        for (int i = VARNEL_sk_count(level->nodes) - 1; i >= 0; i--)
            if (static_cast<PCY_NODE*>(VARNEL_sk_value(level->nodes, i))->data->flags & kPcyMapMask)
                remove_node_at(level->nodes, i);
    // One upward pass is enough: a removal in level j lowers counts only in level j - 1, which is
    // visited next. Level k is not tested for children, since its own have not been linked yet.
    for (int j = k - 1; j >= 0; j--) {
        PCY_LEVEL* cur = &tree->levels[j];
        for (int i = VARNEL_sk_count(cur->nodes) - 1; i >= 0; i--)
            if (static_cast<PCY_NODE*>(VARNEL_sk_value(cur->nodes, i))->nchild == 0)
                remove_node_at(cur->nodes, i);
        if (cur->any_policy != nullptr && cur->any_policy->nchild == 0) {
            if (cur->any_policy->parent != nullptr)
                cur->any_policy->parent->nchild--;
            varl_policy_node_release(cur->any_policy);
            cur->any_policy = nullptr;
        }
    }
    // Every branch starts at the anyPolicy node of level 0, so once that is gone nothing is left
    // of the tree.
    return tree->levels[0].any_policy != nullptr;
}

// Adds a node unless one with its valid policy is there, keeping the set sorted.
bool PCY_auth_set_add(VARNEL_PTR_STACK** set, PCY_NODE* node) {
    if (*set == nullptr && (*set = VARNEL_sk_create_empty()) == nullptr)
        return false;
    // A policy already in the set counts as success and the earlier node stays. The set only
    // borrows its nodes, so the skipped one needs no release.
    if (varl_policy_node_list_find(*set, node->data->valid_policy) != nullptr)
        return true;
    return node_list_insert(*set, node);
}

// 6.1.5 (g) (ii): the valid policy node set, with R the requested policies.
// false on allocation failure.
bool result_sets(PCY_TREE* tree, const VARNEL_PTR_STACK* policies) {
    PCY_LEVEL* last = &tree->levels[tree->nlevel - 1];
    VARNEL_PTR_STACK* collected = nullptr;
    VARNEL_PTR_STACK** target = &tree->auth_policies;
    // When anyPolicy reaches the last level, the authority set is that single node. The named
    // policies then go into a local list that serves only the lookup of requested policies below.
    if (last->any_policy != nullptr) {
        if (!PCY_auth_set_add(&tree->auth_policies, last->any_policy))
            return false;
        target = &collected;
    }
    bool ok = true;
    // A node is collected when its parent is an anyPolicy node, that is, where its policy first
    // entered the tree. If A sits under anyPolicy in level 1, is mapped to B, and B sits under A
    // in level 2, only A is collected.
    for (int k = 1; ok && k < tree->nlevel && tree->levels[k - 1].any_policy != nullptr; k++) {
        const PCY_LEVEL* level = &tree->levels[k];
        for (int i = 0; ok && i < VARNEL_sk_count(level->nodes); i++) {
            auto* node = static_cast<PCY_NODE*>(VARNEL_sk_value(level->nodes, i));
            if (node->parent == tree->levels[k - 1].any_policy)
                ok = PCY_auth_set_add(target, node);
        }
    }
    // This has to be read after the loop, because PCY_auth_set_add creates the list behind target
    // on its first use.
    const VARNEL_PTR_STACK* auth = *target;
    for (int i = 0; ok && i < VARNEL_sk_count(policies); i++)
        if (OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(policies, i))) == kNidAnyPolicy) {
            // The flag makes PCY_tree_user_set answer with the authority set, so no separate user
            // list is built.
            tree->flags |= kPcyAnyRequested;
            VARNEL_sk_release(collected);
            return true;
        }
    for (int i = 0; ok && i < VARNEL_sk_count(policies); i++) {
        const auto* oid = static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(policies, i));
        PCY_NODE* node = varl_policy_node_list_find(auth, oid);
        if (node == nullptr) {
            const PCY_NODE* any = last->any_policy;
            if (any == nullptr)
                continue;
            // No node names this policy, but anyPolicy in the last level covers it, so a node is
            // made for it. It is added with a null level and therefore belongs to user_policies
            // alone, which kPcyExtraNode marks for the release.
            PCY_DATA* data = extra_data_new(tree, oid, (any->data->flags & kPcyCritical) | kPcySharedQuals | kPcyExtraNode,
                                            any->data->qualifier_set);
            node = data != nullptr ? varl_policy_level_add_node(nullptr, data, any->parent, tree) : nullptr;
            if (node == nullptr) {
                ok = false;
                break;
            }
        }
        if ((tree->user_policies == nullptr && (tree->user_policies = VARNEL_sk_create_empty()) == nullptr) ||
            !VARNEL_sk_append(tree->user_policies, node)) {
            // The node did not get into the list, so one made above must be freed here, while one
            // from a level stays with that level. The data of an extra node is already in the
            // tree's extra list.
            if (node->data->flags & kPcyExtraNode)
                varl_policy_node_release(node);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ok = false;
        }
    }
    VARNEL_sk_release(collected);
    return ok;
}

// Steps 1.3-1.5: caches every certificate below the anchor; the state, or 0
// on failure, -1 for an invalid policy extension.
int chain_state(VARNEL_PTR_STACK* chain, int n, int* explicit_count) {
    bool invalid = false;
    // Index 0 is the leaf and n - 1 the anchor, which is left out. This pass builds every cache
    // before any is evaluated, so a failure to build one returns 0 even if another certificate has
    // an invalid extension.
    for (int i = n - 2; i >= 0; i--) {
        X509* x = chain_at(chain, i);
        X509_test_purpose(x, -1, 0);
        if (varl_policy_cache_for_cert(x) == nullptr)
            return 0;
        if (X509_cached_ext_flags(x) & XFLAG_INVALID_POLICY)
            invalid = true;
    }
    if (invalid)
        return -1;
    int state = kStateValid;
    for (int i = n - 2; i >= 0; i--) {
        X509* x = chain_at(chain, i);
        const PCY_CACHE* cache = varl_policy_cache_for_cert(x);
        // A single certificate without any policies empties the whole tree, whatever the others
        // hold.
        if (cache->data == nullptr && cache->any_policy == nullptr)
            state = kStateEmpty;
        // Once the count is 0 it stays there. With n = 3 and a start of 3, two certificates that
        // are not self-issued leave 1, so no explicit policy is needed. If the first of them has
        // an explicit_skip of 0, the count goes 3, 2, 0 and one is needed.
        if (*explicit_count > 0) {
            if (!self_issued(x))
                (*explicit_count)--;
            lower_to(explicit_count, cache->explicit_skip);
        }
    }
    if (*explicit_count == 0)
        state |= kStateExplicit;
    return state;
}

// Step 2: the levels and their inhibit flags.
PCY_TREE* tree_init(VARNEL_PTR_STACK* chain, int n, int any_skip, int map_skip) {
    // The zeroed memory lets PCY_tree_release run on a tree whose levels are only partly filled.
    auto* tree = static_cast<PCY_TREE*>(VARL_zalloc(sizeof(PCY_TREE)));
    if (tree == nullptr || (tree->levels = static_cast<PCY_LEVEL*>(VARL_zalloc(sizeof(PCY_LEVEL) * n))) == nullptr) {
        VARL_free(tree);
        VARL_RAISE_AS("tree_init", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // This is set before the first step that can fail, since PCY_tree_release uses it to find the
    // levels it has to clear.
    tree->nlevel = n;
    PCY_DATA* any = extra_data_new(tree, OBJ_nid2obj(kNidAnyPolicy), 0, nullptr);
    if (any == nullptr || varl_policy_level_add_node(&tree->levels[0], any, nullptr, tree) == nullptr) {
        PCY_tree_release(tree);
        return nullptr;
    }
    // Level k belongs to chain index n - 1 - k: with n = 3, level 1 is certificate 1 and level 2
    // is the leaf, certificate 0.
    for (int i = n - 2, k = 1; i >= 0; i--, k++) {
        X509* x = chain_at(chain, i);
        PCY_LEVEL* level = &tree->levels[k];
        const PCY_CACHE* cache = varl_policy_cache_for_cert(x);
        // Nodes point at policy data in this certificate's cache, so the level holds a reference
        // of its own until the tree is released.
        X509_add_ref(x);
        level->cert = x;
        if (cache->any_policy == nullptr)
            level->flags |= kPcyInhibitAny;
        const bool si = self_issued(x);
        // The counter is tested before this certificate lowers it, so a certificate's own skip
        // value only affects those after it. At 0 a self-issued certificate may still use
        // anyPolicy, unless it is the leaf.
        if (any_skip == 0) {
            if (!si || i == 0)
                level->flags |= kPcyInhibitAny;
        } else {
            if (!si)
                any_skip--;
            lower_to(&any_skip, cache->any_skip);
        }
        // Unlike anyPolicy, mapping has no exception for self-issued certificates once the counter
        // is 0.
        if (map_skip == 0) {
            level->flags |= kPcyInhibitMap;
        } else {
            if (!si)
                map_skip--;
            lower_to(&map_skip, cache->map_skip);
        }
    }
    return tree;
}

// The user-constrained set owns only the nodes made for it (data flag 0x8);
// the others belong to the levels.
void PCY_extra_node_release(void* p) {
    auto* node = static_cast<PCY_NODE*>(p);
    if (node->data->flags & kPcyExtraNode)
        varl_policy_node_release(node);
}

}  // namespace

extern "C" {

// Returns 1 for success, 0 for an internal failure, -1 for an invalid policy extension and -2 when
// an explicit policy is required but none is left. A result of 1 can come with a null *ptree, when
// the chain has no certificate below the anchor or the tree became empty. The last -2 below leaves
// the tree in *ptree, so the caller must release it then too.
int PCY_check_chain(PCY_TREE** ptree, int* pexplicit, VARNEL_PTR_STACK* chain, const VARNEL_PTR_STACK* policies,
                    unsigned int flags) {
    *ptree = nullptr;
    *pexplicit = 0;
    const int n = VARNEL_sk_count(chain);
    // Starting from n, the steps of one per certificate cannot reach 0, as only n - 1 certificates
    // are counted. A counter gets there only through a certificate's skip value or by starting at
    // 0 because of a flag.
    int explicit_count = (flags & X509_V_FLAG_EXPLICIT_POLICY) ? 0 : n;
    const int any_skip = (flags & X509_V_FLAG_INHIBIT_ANY) ? 0 : n;
    const int map_skip = (flags & X509_V_FLAG_INHIBIT_MAP) ? 0 : n;
    if (n <= 1)
        return 1;
    const int state = chain_state(chain, n, &explicit_count);
    if (state <= 0)
        return state;
    if (state & kStateExplicit)
        *pexplicit = 1;
    if (state & kStateEmpty)
        return (state & kStateExplicit) ? -2 : 1;
    PCY_TREE* tree = tree_init(chain, n, any_skip, map_skip);
    if (tree == nullptr)
        return 0;
    for (int k = 1; k < n; k++) {
        // The field can be read directly because chain_state has already built the cache of each
        // certificate below the anchor.
        const PCY_CACHE* cache = static_cast<const PCY_CACHE*>(tree->levels[k].cert->policy_cache);
        PCY_LEVEL* level = &tree->levels[k];
        // link_matching must run first: link_unmatched looks at the child counts and at the nodes
        // already in this level to decide what is still missing.
        if (!link_matching(tree, level, cache) ||
            (!(level->flags & kPcyInhibitAny) && !link_unmatched(tree, level, cache))) {
            PCY_tree_release(tree);
            return 0;
        }
        if (!prune(tree, k)) {
            PCY_tree_release(tree);
            return (state & kStateExplicit) ? -2 : 1;
        }
    }
    if (!result_sets(tree, policies)) {
        PCY_tree_release(tree);
        return 0;
    }
    *ptree = tree;
    // A tree that survived can still lack the policies the caller asked for, so the user set is
    // tested as well when an explicit policy is required.
    if (state & kStateExplicit) {
        const VARNEL_PTR_STACK* user = PCY_tree_user_set(tree);
        if (VARNEL_sk_count(user) <= 0)
            return -2;
    }
    return 1;
}

int X509_policy_check(PCY_TREE** tree, int* explicit_policy, VARNEL_PTR_STACK* chain,
                      const VARNEL_PTR_STACK* policies, unsigned int flags) {
    return PCY_check_chain(tree, explicit_policy, chain, policies, flags);
}

int X509_policy_evaluate(PCY_TREE** tree, int* explicit_policy, VARNEL_PTR_STACK* chain,
                         const VARNEL_PTR_STACK* policies, unsigned int flags) {
    return PCY_check_chain(tree, explicit_policy, chain, policies, flags);
}

void PCY_tree_release(PCY_TREE* tree) {
    if (tree == nullptr)
        return;
    VARNEL_sk_release(tree->auth_policies);
    // This comes before the levels and the extra data are released, because PCY_extra_node_release
    // reads the data flags of every node in the list, including nodes owned by levels. The
    // authority set above owns none of its nodes, so only its list is freed.
    VARNEL_sk_release_all(tree->user_policies, PCY_extra_node_release);
    for (int k = 0; k < tree->nlevel; k++) {
        PCY_LEVEL* level = &tree->levels[k];
        X509_release(level->cert);
        VARNEL_sk_release_all(level->nodes, reinterpret_cast<VARNEL_sk_freefunc>(varl_policy_node_release));
        varl_policy_node_release(level->any_policy);
    }
    // The extra data goes last, after the nodes that point at it.
    VARNEL_sk_release_all(tree->extra_data, reinterpret_cast<VARNEL_sk_freefunc>(varl_policy_data_release));
    VARL_free(tree->levels);
    VARL_free(tree);
}

void X509_policy_tree_release(PCY_TREE* tree) { PCY_tree_release(tree); }

int PCY_tree_level_total(const PCY_TREE* tree) { return tree != nullptr ? tree->nlevel : 0; }

PCY_LEVEL* PCY_tree_level_at(const PCY_TREE* tree, int i) {
    return tree != nullptr && i >= 0 && i < tree->nlevel ? &tree->levels[i] : nullptr;
}

VARNEL_PTR_STACK* PCY_tree_authority_set(const PCY_TREE* tree) {
    return tree != nullptr ? tree->auth_policies : nullptr;
}

// The returned list still belongs to the tree and must not be released by the caller. It can be
// null when no requested policy was found.
VARNEL_PTR_STACK* PCY_tree_user_set(const PCY_TREE* tree) {
    if (tree == nullptr)
        return nullptr;
    return (tree->flags & kPcyAnyRequested) ? tree->auth_policies : tree->user_policies;
}

int PCY_level_node_total(const PCY_LEVEL* level) {
    if (level == nullptr)
        return 0;
    const int listed = level->nodes != nullptr ? VARNEL_sk_count(level->nodes) : 0;
    return listed + (level->any_policy != nullptr ? 1 : 0);
}

// An anyPolicy node takes index 0 and moves the listed nodes up by one. With it and two listed
// nodes, indexes 0 to 2 are valid, which agrees with the total of 3 from PCY_level_node_total.
PCY_NODE* PCY_level_node_at(const PCY_LEVEL* level, int i) {
    if (level == nullptr)
        return nullptr;
    if (level->any_policy != nullptr) {
        if (i == 0)
            return level->any_policy;
        i--;
    }
    if (i < 0 || i >= VARNEL_sk_count(level->nodes))
        return nullptr;
    return static_cast<PCY_NODE*>(VARNEL_sk_value(level->nodes, i));
}

const ASN1_OBJECT* PCY_node_policy(const PCY_NODE* node) {
    return node != nullptr ? node->data->valid_policy : nullptr;
}

VARNEL_PTR_STACK* PCY_node_qualifiers(const PCY_NODE* node) {
    return node != nullptr ? node->data->qualifier_set : nullptr;
}

const PCY_NODE* PCY_node_parent(const PCY_NODE* node) { return node != nullptr ? node->parent : nullptr; }

void PCY_tree_dump(BIO* out, const char* label, const PCY_TREE* tree, const PCY_LEVEL* current) {
    // current must point into tree->levels, since its index comes from pointer subtraction.
    // Without it the dump runs to the last level.
    const int last = current != nullptr ? static_cast<int>(current - tree->levels) : tree->nlevel - 1;
    BIO_format(out, "Level print after %s\n", label);
    BIO_format(out, "Printing Up to Level %ld\n", static_cast<long>(last + 1));
    for (int k = 0; k <= last; k++) {
        const PCY_LEVEL* level = &tree->levels[k];
        BIO_format(out, "Level %ld, flags = %x\n", static_cast<long>(k), static_cast<unsigned>(level->flags));
        for (int i = 0; i < VARNEL_sk_count(level->nodes); i++) {
            const auto* node = static_cast<const PCY_NODE*>(VARNEL_sk_value(level->nodes, i));
            PCY_node_print(out, node, 2);
            const PCY_DATA* data = node->data;
            // This is the same test as in varl_policy_node_matches, so the dump shows the expected
            // set only where matching would use it.
            if (!(level->flags & kPcyInhibitMap) && (data->flags & kPcyMapMask)) {
                BIO_puts(out, "  Expected: ");
                for (int j = 0; j < VARNEL_sk_count(data->expected_policy_set); j++) {
                    char buf[80];
                    OBJ_object_to_text(buf, sizeof buf,
                                       static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(data->expected_policy_set, j)), 0);
                    BIO_format(out, "%s%s", j > 0 ? ", " : "", buf);
                }
                BIO_puts(out, "\n");
            } else {
                BIO_puts(out, "  Not Mapped\n");
            }
            BIO_format(out, "  Flags: %x\n", static_cast<unsigned>(data->flags));
        }
        if (level->any_policy != nullptr)
            PCY_node_print(out, level->any_policy, 2);
    }
}

}  // extern "C"
