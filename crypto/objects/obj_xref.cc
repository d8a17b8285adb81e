// Signature algorithms and their (digest, key) pairs: the built-in table and
// the triples added at run time.
#include "internal/bsearch.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/stack.h"

namespace {

#include "obj_xref.inc"

// Two views for two searches: obj_sigids must be sorted by sign_id, and the pointers in
// obj_sigid_by_pair by digest and then key, matching the comparisons below.
constexpr tamzel::obj::SigTable kSigTable = {obj_sigids, obj_sigid_count, obj_sigid_by_pair, obj_sigid_pair_count};

// Both stacks stay null until the first OBJ_add_sigid and hold pointers to the same triples in
// different orders.
TAMZEL_CELL(VARNEL_PTR_STACK*, sig_app, nullptr);   // by signature NID
TAMZEL_CELL(VARNEL_PTR_STACK*, sigx_app, nullptr);  // by (digest, key)

int cmp_sig(const nid_triple* a, const nid_triple* b) { return a->sign_id - b->sign_id; }

// The digest decides and the key breaks ties: (4, 6) sorts before (4, 8), and both before (5, 1).
int cmp_pair(const nid_triple* a, const nid_triple* b) {
    int d = a->hash_id - b->hash_id;
    return d != 0 ? d : a->pkey_id - b->pkey_id;
}

int sig_elem(const void* a, const void* b) {
    return cmp_sig(static_cast<const nid_triple*>(a), static_cast<const nid_triple*>(b));
}
// Elements of the pair index are pointers to triples, hence one more dereference than in sig_elem.
int pair_elem(const void* a, const void* b) {
    return cmp_pair(static_cast<const nid_triple*>(a), *static_cast<const nid_triple* const*>(b));
}
int sig_stack(const nid_triple* const* a, const nid_triple* const* b) { return cmp_sig(*a, *b); }
int pair_stack(const nid_triple* const* a, const nid_triple* const* b) { return cmp_pair(*a, *b); }

// The stack's own comparison picks the fields that count, so key needs only those filled in.
const nid_triple* find_added(VARNEL_PTR_STACK* st, const nid_triple* key) {
    if (st == nullptr)
        return nullptr;
    int i = tamzel::Stack<nid_triple>::find(st, key);
    return i >= 0 ? tamzel::Stack<nid_triple>::value(st, i) : nullptr;
}

}  // namespace

const tamzel::obj::SigTable& tamzel::obj::sigtable() { return kSigTable; }

extern "C" {

// Added triples are searched before the built-in table, so one with the same signature NID hides
// the built-in row. Either output may be null, and neither is written when nothing is found.
int OBJ_pair_for_signature(int signid, int* pdig_nid, int* ppkey_nid) {
    nid_triple key{signid, 0, 0};
    const nid_triple* r = find_added(*sig_app, &key);
    if (r == nullptr)
        r = static_cast<const nid_triple*>(
            varl_binary_search(&key, obj_sigids, obj_sigid_count, sizeof(nid_triple), sig_elem, 0));
    if (r == nullptr)
        return 0;
    if (pdig_nid != nullptr)
        *pdig_nid = r->hash_id;
    if (ppkey_nid != nullptr)
        *ppkey_nid = r->pkey_id;
    return 1;
}

int OBJ_signature_for_pair(int* psignid, int dig_nid, int pkey_nid) {
    nid_triple key{0, dig_nid, pkey_nid};
    const nid_triple* r = find_added(*sigx_app, &key);
    if (r == nullptr) {
        // A hit is the address of an index entry, so it takes one more step to reach the triple.
        auto* hit = static_cast<const nid_triple* const*>(varl_binary_search(
            &key, obj_sigid_by_pair, obj_sigid_pair_count, sizeof(const nid_triple*), pair_elem, 0));
        r = hit ? *hit : nullptr;
    }
    if (r == nullptr)
        return 0;
    if (psignid != nullptr)
        *psignid = r->sign_id;
    return 1;
}

int OBJ_add_sigid(int signid, int dig_id, int pkey_id) {
    // A stack created here is kept even if a later step fails, and the next call reuses it.
    if (*sig_app == nullptr && (*sig_app = tamzel::Stack<nid_triple>::create<sig_stack>()) == nullptr) return 0;
    if (*sigx_app == nullptr && (*sigx_app = tamzel::Stack<nid_triple>::create<pair_stack>()) == nullptr) return 0;
    auto* t = static_cast<nid_triple*>(VARL_malloc(sizeof(nid_triple)));
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    *t = {signid, dig_id, pkey_id};
    // Until this append succeeds no stack holds the triple, so it has to be freed here.
    if (!tamzel::Stack<nid_triple>::append(*sig_app, t)) {
        VARL_free(t);
        return 0;
    }
    // The triple now belongs to the first stack; the second only points at it.
    if (!tamzel::Stack<nid_triple>::append(*sigx_app, t)) return 0;
    // Append does not place the triple by its key, so both stacks are put back in order before
    // lookups search them.
    tamzel::Stack<nid_triple>::order(*sig_app);
    tamzel::Stack<nid_triple>::order(*sigx_app);
    return 1;
}

void OBJ_sigid_purge(void) {
    // Only the first stack frees the triples; the second drops just its pointer array, as freeing
    // through both would release each triple twice. The null cells let a later OBJ_add_sigid start
    // afresh.
    tamzel::Stack<nid_triple>::release_freeing(*sig_app);
    tamzel::Stack<nid_triple>::release(*sigx_app);
    *sig_app = nullptr;
    *sigx_app = nullptr;
}

}  // extern "C"

TAMZEL_SLOT(OBJ_pair_for_signature, OBJ_pair_for_signature);
TAMZEL_SLOT(OBJ_signature_for_pair, OBJ_signature_for_pair);
TAMZEL_SLOT(OBJ_add_sigid, OBJ_add_sigid);
TAMZEL_SLOT(OBJ_sigid_purge, OBJ_sigid_purge);
