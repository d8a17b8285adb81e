// Trust settings: whether a certificate used as a trust anchor is trusted
// for a use, from its auxiliary trusted and rejected uses, else from the
// rule that trusts self-signed certificates.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_store.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

// Answers trust questions through a table of rows, each pairing an id with a check function and
// its argument. X509_test_trust finds the row and calls its check, which for most built-in rows
// ends in varl_x509_trust_by_lists, where the certificate's rejected and trusted uses are weighed.
// Eight built-in rows come first in the index order, followed by added rows sorted by id. The
// added rows, the default handler and the exit registration are kept in cells, and lookups depend
// on the added list staying sorted.
constexpr int kNidAnyExtendedKeyUsage = 910;
constexpr int kBuiltinCount = 8;

int trust_compat(X509_TRUST* row, X509* x, int flags);
int trust_one_oid_any(X509_TRUST* row, X509* x, int flags);
int trust_one_oid(X509_TRUST* row, X509* x, int flags);
int default_by_nid(int id, X509* x, int flags);

// Rows must stay in id order, with id n at index n - 1, because X509_TRUST_index_of computes the
// position instead of searching.
struct BuiltinTrust {
    X509_TRUST rows[kBuiltinCount];
};

// The name field is a plain char*, hence the cast. The built-in rows start without
// X509_TRUST_DYNAMIC_NAME, which keeps these literals from being freed.
constexpr char* text(const char* s) { return const_cast<char*>(s); }

// X509_TRUST_add may change a built-in row, so each opener has its own.
TAMZEL_CELL(BuiltinTrust, builtin_trust,
            {{
                {1, 0, trust_compat, text("compatible"), 0, nullptr},
                {2, 0, trust_one_oid_any, text("SSL Client"), 130, nullptr},
                {3, 0, trust_one_oid_any, text("SSL Server"), 129, nullptr},
                {4, 0, trust_one_oid_any, text("S/MIME email"), 132, nullptr},
                {5, 0, trust_one_oid_any, text("Object Signer"), 131, nullptr},
                {6, 0, trust_one_oid, text("OCSP responder"), 180, nullptr},
                {7, 0, trust_one_oid, text("OCSP request"), 178, nullptr},
                {8, 0, trust_one_oid_any, text("TSA server"), 133, nullptr},
            }});

// Rows added at run time, ordered by id.
TAMZEL_CELL(VARNEL_PTR_STACK*, added_trust, nullptr);
// Called for ids that no row has. The initial handler treats such an id as the NID of a use.
TAMZEL_CELL(X509_TRUST_default_func, default_handler, default_by_nid);
TAMZEL_CELL(int32_t, release_at_exit, 0);  // the exit handler is registered

// Looks at nothing but the id, so a search key needs only its trust field filled in.
int trust_compare(const void* const* a, const void* const* b) {
    const int x = static_cast<const X509_TRUST*>(*a)->trust;
    const int y = static_cast<const X509_TRUST*>(*b)->trust;
    return x < y ? -1 : x > y ? 1 : 0;
}

// A list of uses names the use (or, with X509_TRUST_OK_ANY_EKU, any use).
bool names_use(const VARNEL_PTR_STACK* uses, int nid, int flags) {
    for (int i = 0; i < VARNEL_sk_count(uses); i++) {
        const int n = OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(uses, i)));
        if (n == nid || (n == kNidAnyExtendedKeyUsage && (flags & X509_TRUST_OK_ANY_EKU)))
            return true;
    }
    return false;
}

int self_signed_compat(X509* x, int flags) {
    // The purpose test with -1 gets the extension flags cached; it must run before EXFLAG_SS is
    // read below.
    if (X509_test_purpose(x, -1, 0) != 1 || (flags & X509_TRUST_NO_SS_COMPAT))
        return X509_TRUST_UNTRUSTED;
    return (X509_cached_ext_flags(x) & EXFLAG_SS) ? X509_TRUST_TRUSTED : X509_TRUST_UNTRUSTED;
}

int by_aux(int nid, X509* x, int flags) {
    return varl_x509_trust_by_lists(nid, X509_trust_list(x), X509_reject_list(x), x, flags);
}

int trust_compat(X509_TRUST*, X509* x, int flags) { return self_signed_compat(x, flags); }

int trust_one_oid_any(X509_TRUST* row, X509* x, int flags) {
    return by_aux(row->arg1, x, flags | X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU);
}

// Strips both flags even if the caller passed them: a certificate without lists stays untrusted
// although self-signed, and an "any use" entry does not count.
int trust_one_oid(X509_TRUST* row, X509* x, int flags) {
    return by_aux(row->arg1, x, flags & ~(X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU));
}

int default_by_nid(int id, X509* x, int flags) { return by_aux(id, x, flags); }

// Clears the registration mark too, so a row added afterwards registers the handler again.
void release_added_rows() {
    X509_TRUST_table_release();
    *release_at_exit = 0;
}

void release_row(X509_TRUST* row) {
    if (row->flags & X509_TRUST_DYNAMIC_NAME)
        VARL_free(row->name);
    if (row->flags & X509_TRUST_DYNAMIC)
        VARL_free(row);
}

}  // namespace

extern "C" {

// A rejected use wins over a trusted one. Once a trusted list exists, it alone decides: if it
// names only server use and client use is asked for, the answer is REJECTED, not UNTRUSTED, and an
// empty list rejects everything. Without a trusted list, only X509_TRUST_DO_SS_COMPAT lets a
// self-signed certificate through.
int varl_x509_trust_by_lists(int nid, const VARNEL_PTR_STACK* trusted, const VARNEL_PTR_STACK* rejected, X509* x,
                             int flags) {
    if (rejected != nullptr && names_use(rejected, nid, flags))
        return X509_TRUST_REJECTED;
    if (trusted != nullptr)
        return names_use(trusted, nid, flags) ? X509_TRUST_TRUSTED : X509_TRUST_REJECTED;
    return (flags & X509_TRUST_DO_SS_COMPAT) ? self_signed_compat(x, flags) : X509_TRUST_UNTRUSTED;
}

int X509_test_trust(X509* x, int id, int flags) {
    if (id == X509_TRUST_DEFAULT)
        return by_aux(kNidAnyExtendedKeyUsage, x, flags | X509_TRUST_DO_SS_COMPAT);
    const int idx = X509_TRUST_index_of(id);
    if (idx < 0)
        return tamzel::call(*default_handler, id, x, flags);
    X509_TRUST* row = X509_TRUST_entry(idx);
    return tamzel::call(row->check_trust, row, x, flags);
}

// Built-in id 3 gives index 2; a single added row with id 20 gives 0 + 8 = 8. Adding id 15 later
// moves id 20 to index 9, so an index must not be kept across additions.
int X509_TRUST_index_of(int id) {
    if (id >= 1 && id <= kBuiltinCount)
        return id - 1;
    if (*added_trust == nullptr)
        return -1;
    X509_TRUST key{};
    key.trust = id;
    const int i = VARNEL_sk_lookup(*added_trust, &key);
    return i < 0 ? -1 : i + kBuiltinCount;
}

X509_TRUST* X509_TRUST_entry(int idx) {
    if (idx < 0 || idx >= X509_TRUST_table_count())
        return nullptr;
    if (idx < kBuiltinCount)
        return &builtin_trust->rows[idx];
    return static_cast<X509_TRUST*>(VARNEL_sk_value(*added_trust, idx - kBuiltinCount));
}

int X509_TRUST_table_count(void) {
    return kBuiltinCount + (*added_trust != nullptr ? VARNEL_sk_count(*added_trust) : 0);
}

int X509_TRUST_set(int* t, int trust) {
    if (X509_TRUST_index_of(trust) < 0) {
        VARL_RAISE(ERR_LIB_X509, X509_R_INVALID_TRUST);
        return 0;
    }
    *t = trust;
    return 1;
}

// An id already in the table has its row changed in place, built-in rows included; a new id gets a
// heap row. The name is copied and is required: a null name fails just like a failed copy.
int X509_TRUST_add(int id, int flags, X509_TRUST_check_func check, const char* name, int arg1, void* arg2) {
    const int idx = X509_TRUST_index_of(id);
    const bool fresh = idx < 0;
    X509_TRUST* row;
    if (fresh) {
        row = static_cast<X509_TRUST*>(VARL_zalloc(sizeof(X509_TRUST)));
        if (row == nullptr) {
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        row->flags = X509_TRUST_DYNAMIC;
    } else {
        row = X509_TRUST_entry(idx);
        if (row->flags & X509_TRUST_DYNAMIC_NAME) {
            VARL_free(row->name);
            row->name = nullptr;
            row->flags &= ~X509_TRUST_DYNAMIC_NAME;
        }
    }
    char* copy = name != nullptr ? VARL_strdup(name) : nullptr;
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        if (fresh)
            VARL_free(row);
        return 0;
    }
    row->name = copy;
    row->trust = id;
    row->check_trust = check;
    row->arg1 = arg1;
    row->arg2 = arg2;
    // The caller can't choose X509_TRUST_DYNAMIC: it is masked out and taken from the row, since
    // it decides whether release_row frees the row itself. The name is now a heap copy, so its
    // flag is always set.
    row->flags = (flags & ~X509_TRUST_DYNAMIC) | X509_TRUST_DYNAMIC_NAME | (row->flags & X509_TRUST_DYNAMIC);
    if (fresh) {
        if ((*added_trust == nullptr && (*added_trust = VARNEL_sk_create(trust_compare)) == nullptr) ||
            !VARNEL_sk_append(*added_trust, row)) {
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            VARL_free(row->name);
            VARL_free(row);
            return 0;
        }
        // Appending puts the row at the end, so the list is sorted again before the next search by
        // id.
        VARNEL_sk_order(*added_trust);
        // If registration fails, the mark stays 0 and the next new row tries again; the row just
        // added remains usable.
        if (!*release_at_exit && VARNEL_atexit(release_added_rows))
            *release_at_exit = 1;
    }
    return 1;
}

int X509_TRUST_id(const X509_TRUST* row) { return row->trust; }
int X509_TRUST_flags(const X509_TRUST* row) { return row->flags; }
const char* X509_TRUST_name(const X509_TRUST* row) { return row->name; }

// Returns the handler it replaces, so a caller can put it back later.
X509_TRUST_default_func X509_TRUST_set_default_handler(X509_TRUST_default_func handler) {
    X509_TRUST_default_func old = *default_handler;
    *default_handler = handler;
    return old;
}

void X509_TRUST_table_release(void) {
    VARNEL_sk_release_all(*added_trust, [](void* r) { release_row(static_cast<X509_TRUST*>(r)); });
    *added_trust = nullptr;
}

}  // extern "C"
