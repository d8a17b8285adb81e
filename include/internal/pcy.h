// The policy tree's records (RFC 5280 6.1) and the per-certificate policy
// cache they are built from.
#ifndef TAMZEL_INTERNAL_PCY_H
#define TAMZEL_INTERNAL_PCY_H

#include <cstddef>
#include <cstdint>

#include "internal/x509.h"
#include "varnel/x509v3.h"

// Policy data flags.
inline constexpr uint32_t kPcyMapped = 0x1;         // issuerDomainPolicy of a mapping
inline constexpr uint32_t kPcyMappedAny = 0x2;      // made from anyPolicy by a mapping
inline constexpr uint32_t kPcyMapMask = 0x3;
inline constexpr uint32_t kPcySharedQuals = 0x4;    // qualifiers belong to anyPolicy's data
inline constexpr uint32_t kPcyExtraNode = 0x8;      // node outside every level
inline constexpr uint32_t kPcyCritical = 0x10;

// Level flags (the values of the matching verification flags).
inline constexpr uint32_t kPcyInhibitAny = 0x200;
inline constexpr uint32_t kPcyInhibitMap = 0x400;
// Tree flag: anyPolicy was requested.
inline constexpr uint32_t kPcyAnyRequested = 0x2;

inline constexpr int kNidAnyPolicy = 746;

struct PCY_DATA {
    uint32_t flags;
    ASN1_OBJECT* valid_policy;
    VARNEL_PTR_STACK* qualifier_set;       // of POLICYQUALINFO
    VARNEL_PTR_STACK* expected_policy_set; // of ASN1_OBJECT
};

struct PCY_CACHE {
    PCY_DATA* any_policy;
    VARNEL_PTR_STACK* data; // sorted by valid policy; NULL without the extension
    int32_t any_skip;       // -1 when absent
    int32_t explicit_skip;
    int32_t map_skip;
};

struct pcy_node_st {
    PCY_DATA* data;
    PCY_NODE* parent;
    int32_t nchild;
};

struct pcy_level_st {
    X509* cert;
    VARNEL_PTR_STACK* nodes; // sorted by valid policy
    PCY_NODE* any_policy;
    uint32_t flags;
};

struct pcy_tree_st {
    PCY_LEVEL* levels;
    int32_t nlevel;
    VARNEL_PTR_STACK* extra_data;
    VARNEL_PTR_STACK* auth_policies;
    VARNEL_PTR_STACK* user_policies;
    uint32_t flags;
    size_t node_count; // every node made for the tree
};

extern "C" {
void certpol_qualifiers_print(BIO* out, const VARNEL_PTR_STACK* quals, int indent);
}

namespace tamzel::pcy {

// The certificate's cache, built on first use; NULL on allocation failure.
const PCY_CACHE* varl_policy_cache_for_cert(X509* x);
void varl_policy_cache_release(PCY_CACHE* cache);
// Called from the certificate's release.
void cache_release_of(X509* x);
PCY_DATA* varl_policy_cache_find_data(const PCY_CACHE* cache, const ASN1_OBJECT* oid);

PCY_DATA* varl_policy_data_new(POLICYINFO* policy, const ASN1_OBJECT* oid, bool critical);
void varl_policy_data_release(PCY_DATA* data);
int x509_policy_data_compare(const void* const* a, const void* const* b);

// NULL on allocation failure or when the tree already holds its most nodes.
PCY_NODE* varl_policy_level_add_node(PCY_LEVEL* level, PCY_DATA* data, PCY_NODE* parent, PCY_TREE* tree);
PCY_NODE* varl_policy_level_find(const PCY_LEVEL* level, const PCY_NODE* parent, const ASN1_OBJECT* oid);
bool varl_policy_node_matches(const PCY_LEVEL* level, const PCY_NODE* node, const ASN1_OBJECT* oid);
PCY_NODE* varl_policy_node_list_find(const VARNEL_PTR_STACK* nodes, const ASN1_OBJECT* oid);
// Inserts keeping the list sorted by valid policy (after equal ones).
bool node_list_insert(VARNEL_PTR_STACK* nodes, PCY_NODE* node);
void varl_policy_node_release(PCY_NODE* node);

}  // namespace tamzel::pcy

#endif
