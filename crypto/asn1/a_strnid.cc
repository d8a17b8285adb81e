// The string table by NID and the global string mask. Both are per opener
// and change under one lock, made on first use.
#include <cstdlib>
#include <cstring>

#include "internal/init.h"
#include "internal/asn1_codec.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

namespace {

// Decides, for a given NID, which string types and lengths a text may take, and builds the
// ASN1_STRING to match. Rows come from a constant table, and ASN1_STRING_TABLE_add lays a sorted
// stack of run-time rows over it. A run-time row hides the built-in row with the same NID.
// ASN1_STRING_assign_by_nid takes a row and the global mask under the lock, then converts after
// letting the lock go. ASN1_STRING_TABLE_release_all drops the added rows and the lock but leaves
// the global mask as it is.
constexpr uint32_t kDyn = ASN1_STRING_TABLE_FLAG_DYNAMIC;
constexpr uint32_t kNoMask = ASN1_STRING_TABLE_FLAG_NOMASK;
constexpr uint32_t kDefault = ASN1_DEFAULT_STRING_MASK;

// Sorted by NID.
constexpr ASN1_STRING_TABLE kBuiltin[] = {
    {13, 1, 64, kDefault, 0},       // CN
    {14, 2, 2, 0x2, kNoMask},       // C
    {15, 1, 128, kDefault, 0},      // L
    {16, 1, 128, kDefault, 0},      // ST
    {17, 1, 64, kDefault, 0},       // O
    {18, 1, 64, kDefault, 0},       // OU
    {48, 1, 128, 0x10, kNoMask},    // emailAddress
    {49, 1, -1, 0x2816, 0},         // unstructuredName
    {54, 1, -1, 0x2816, 0},         // challengePassword
    {55, 1, -1, kDefault, 0},       // unstructuredAddress
    {99, 1, 32768, kDefault, 0},    // GN
    {100, 1, 32768, kDefault, 0},   // SN
    {101, 1, 32768, kDefault, 0},   // initials
    {105, 1, 64, 0x2, kNoMask},     // serialNumber
    {156, -1, -1, 0x800, kNoMask},  // friendlyName
    {173, 1, 32768, kDefault, 0},   // name
    {174, -1, -1, 0x2, kNoMask},    // dnQualifier
    {391, 1, -1, 0x10, kNoMask},    // DC
    {417, -1, -1, 0x800, kNoMask},  // CSPName
    {460, 1, 256, 0x10, kNoMask},   // mail
    {957, 2, 2, 0x2, kNoMask},      // jurisdictionC
    {1004, 1, 12, 0x1, kNoMask},    // INN
    {1005, 1, 13, 0x1, kNoMask},    // OGRN
    {1006, 1, 11, 0x1, kNoMask},    // SNILS
    {1090, 3, 3, 0x2, kNoMask},     // c3
    {1091, 3, 3, 0x1, kNoMask},     // n3
    {1092, 0, -1, 0x2000, kNoMask}, // dnsName
    {1208, 1, 128, 0x2000, kNoMask},  // id-on-SmtpUTF8Mailbox
};

TAMZEL_CELL(CRYPTO_ONCE_FLAG, table_once, CRYPTO_ONCE_INIT);
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, table_lock, nullptr);
TAMZEL_CELL(VARNEL_PTR_STACK*, added_rows, nullptr);  // sorted by NID
TAMZEL_CELL(unsigned long, global_mask, B_ASN1_UTF8STRING);

void make_lock() { *table_lock = CRYPTO_lock_create(); }

// Gives null when the one-time setup fails or no lock could be created, so each caller tests the
// result before building a guard.
CRYPTO_SHARED_LOCK* lock() {
    if (!CRYPTO_once(&*table_once, make_lock))
        return nullptr;
    return *table_lock;
}

// Binary search over lo..hi-1, so it relies on the table's NID order. For NID 48 among the 28 rows
// it probes index 14 (156), 7 (49), 3 (16), 5 (18), then hits index 6.
const ASN1_STRING_TABLE* find_builtin(int nid) {
    size_t lo = 0, hi = sizeof kBuiltin / sizeof kBuiltin[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kBuiltin[mid].nid == nid)
            return &kBuiltin[mid];
        if (kBuiltin[mid].nid < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The run-time row's index, or where it would go.
int added_index(int nid, bool* found) {
    *found = false;
    // Callers first make sure that the stack exists, and hold the lock, since both the count and
    // the rows can change.
    int lo = 0, hi = VARNEL_sk_count(*added_rows);
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const auto* r = static_cast<const ASN1_STRING_TABLE*>(VARNEL_sk_value(*added_rows, mid));
        if (r->nid == nid) {
            *found = true;
            return mid;
        }
        if (r->nid < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    // On a miss, lo is the first position whose NID is larger, so inserting there keeps the order.
    // With rows 20 and 40, NID 30 gives 1.
    return lo;
}

// With the lock held.
const ASN1_STRING_TABLE* find_locked(int nid) {
    // Added rows are searched first, which is what lets a changed copy of a built-in row take
    // effect.
    if (*added_rows != nullptr) {
        bool found;
        int i = added_index(nid, &found);
        if (found)
            return static_cast<const ASN1_STRING_TABLE*>(VARNEL_sk_value(*added_rows, i));
    }
    return find_builtin(nid);
}

}  // namespace

extern "C" {

const ASN1_STRING_TABLE* ASN1_STRING_TABLE_lookup(int nid) {
    // Runs before the lock is taken, so rows that a configuration adds through
    // ASN1_STRING_TABLE_add are in place for the search.
    varl_init_load_config();
    CRYPTO_SHARED_LOCK* l = lock();
    // Without a lock the added rows cannot be read, so only the constant table is consulted.
    if (l == nullptr)
        return find_builtin(nid);
    // The second argument is true in the functions that only read the shared state, and left out
    // in those that change it.
    tamzel::LockGuard guard(l, true);
    return find_locked(nid);
}

// Adds or edits the run-time row for a NID; the built-in table never changes. A negative size, a
// zero mask or zero flags means "keep what the row has". For example, NID 13 with sizes -1 and 100
// and the rest zero copies the built-in 1..64 row and ends as 1..100 with its mask unchanged.
int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask, unsigned long flags) {
    CRYPTO_SHARED_LOCK* l = lock();
    if (l == nullptr) {
        ASN1_RAISE_AS("ASN1_STRING_TABLE_add", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    tamzel::LockGuard guard(l);
    if (*added_rows == nullptr) {
        *added_rows = VARNEL_sk_create_empty();
        if (*added_rows == nullptr) {
            ASN1_RAISE_AS("ASN1_STRING_TABLE_add", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    bool found;
    int at = added_index(nid, &found);
    ASN1_STRING_TABLE* row;
    if (found) {
        row = static_cast<ASN1_STRING_TABLE*>(VARNEL_sk_value(*added_rows, at));
    } else {
        row = static_cast<ASN1_STRING_TABLE*>(VARL_zalloc(sizeof *row));
        if (row == nullptr) {
            ASN1_RAISE_AS("stable_get", ERR_R_MALLOC_FAILURE);
            ASN1_RAISE_AS("ASN1_STRING_TABLE_add", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // A new row starts from the built-in one, so that fields the caller leaves out keep their
        // built-in values. An unknown NID starts with no size limits and a zero mask.
        if (const ASN1_STRING_TABLE* b = find_builtin(nid)) {
            *row = *b;
            row->flags |= kDyn;
        } else {
            *row = {nid, -1, -1, 0, kDyn};
        }
        // The stack owns the row only once the insert succeeds; until then it must be freed here.
        if (VARNEL_sk_insert(*added_rows, row, at) <= 0) {
            VARL_free(row);
            ASN1_RAISE_AS("ASN1_STRING_TABLE_add", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (minsize >= 0)
        row->minsize = static_cast<int32_t>(minsize);
    if (maxsize >= 0)
        row->maxsize = static_cast<int32_t>(maxsize);
    if (mask != 0)
        row->mask = static_cast<uint32_t>(mask);
    // Given flags replace the old ones rather than adding to them. kDyn is put back each time
    // because the release function frees only rows that carry it.
    if (flags != 0)
        row->flags = static_cast<uint32_t>(flags) | kDyn;
    return 1;
}

// Also frees the lock: a later use makes a new one.
void ASN1_STRING_TABLE_release_all(void) {
    // Reads the cell directly instead of calling lock(), so that a lock is not created merely to
    // be destroyed. Rows obtained earlier from ASN1_STRING_TABLE_lookup are no longer valid after
    // this if they were added at run time.
    CRYPTO_SHARED_LOCK* l = *table_lock;
    if (l == nullptr)
        return;
    VARNEL_PTR_STACK* rows;
    {
        // The stack is detached under the lock, and the guard's scope ends before the lock itself
        // is destroyed.
        tamzel::LockGuard guard(l);
        rows = *added_rows;
        *added_rows = nullptr;
    }
    CRYPTO_lock_destroy(l);
    *table_lock = nullptr;
    *table_once = CRYPTO_ONCE_INIT;
    VARNEL_sk_release_all(rows, [](void* p) {
        if (static_cast<ASN1_STRING_TABLE*>(p)->flags & kDyn)
            VARL_free(p);
    });
}

void ASN1_STRING_assign_default_mask(unsigned long mask) {
    CRYPTO_SHARED_LOCK* l = lock();
    if (l == nullptr)
        return;
    tamzel::LockGuard guard(l);
    *global_mask = mask;
}

unsigned long ASN1_STRING_query_default_mask(void) {
    CRYPTO_SHARED_LOCK* l = lock();
    if (l == nullptr)
        return *global_mask;
    tamzel::LockGuard guard(l, true);
    return *global_mask;
}

int ASN1_STRING_assign_default_mask_text(const char* p) {
    if (p == nullptr)
        return 0;
    unsigned long mask;
    // Base 0 lets strtoul read decimal, 0x hexadecimal and leading-zero octal: "MASK:0x10" gives
    // 16. An empty number or trailing characters are refused and the mask stays unchanged.
    if (std::strncmp(p, "MASK:", 5) == 0) {
        if (p[5] == '\0')
            return 0;
        char* end;
        mask = std::strtoul(p + 5, &end, 0);
        if (*end != '\0')
            return 0;
    } else if (std::strcmp(p, "nombstr") == 0) {
        // The cut to 32 bits matters where unsigned long is wider, since the complement would set
        // the upper bits too.
        mask = ~static_cast<unsigned long>(B_ASN1_BMPSTRING | B_ASN1_UTF8STRING) & 0xffffffffUL;
    } else if (std::strcmp(p, "pkix") == 0) {
        mask = ~static_cast<unsigned long>(B_ASN1_T61STRING) & 0xffffffffUL;
    } else if (std::strcmp(p, "utf8only") == 0) {
        mask = B_ASN1_UTF8STRING;
    } else if (std::strcmp(p, "default") == 0) {
        mask = 0xffffffffUL;
    } else {
        return 0;
    }
    ASN1_STRING_assign_default_mask(mask);
    return 1;
}

// Returns the string, or null on failure. With a null out the result is reached only through the
// return value, so the caller must keep it.
ASN1_STRING* ASN1_STRING_assign_by_nid(ASN1_STRING** out, const unsigned char* in, int inlen, int inform, int nid) {
    ASN1_STRING* str = nullptr;
    if (out == nullptr)
        out = &str;
    // A copy of the row, so that a concurrent change cannot reach it.
    varl_init_load_config();
    const ASN1_STRING_TABLE* found;
    ASN1_STRING_TABLE row{};
    unsigned long gmask;
    {
        CRYPTO_SHARED_LOCK* l = lock();
        if (l == nullptr)
            return nullptr;
        tamzel::LockGuard guard(l, true);
        found = find_locked(nid);
        if (found != nullptr)
            row = *found;
        gmask = *global_mask;
    }
    int ret;
    if (found != nullptr) {
        unsigned long mask = row.mask;
        // The global mask narrows a row's types unless the row opts out: NID 13 is narrowed, while
        // NID 14 keeps its 0x2 whatever the global mask is.
        if (!(row.flags & kNoMask))
            mask &= gmask;
        ret = ASN1_mbstring_ncopy(out, in, inlen, inform, mask, row.minsize, row.maxsize);
    } else {
        // A NID without a row gets the default types, narrowed by the global mask, and no length
        // limits.
        ret = ASN1_mbstring_convert(out, in, inlen, inform, ASN1_DEFAULT_STRING_MASK & gmask);
    }
    if (ret <= 0)
        return nullptr;
    return *out;
}

}  // extern "C"

TAMZEL_SLOT(ASN1_STRING_assign_default_mask, ASN1_STRING_assign_default_mask);
TAMZEL_SLOT(ASN1_STRING_assign_default_mask_text, ASN1_STRING_assign_default_mask_text);
TAMZEL_SLOT(ASN1_STRING_query_default_mask, ASN1_STRING_query_default_mask);
TAMZEL_SLOT(ASN1_STRING_assign_by_nid, ASN1_STRING_assign_by_nid);
TAMZEL_SLOT(ASN1_STRING_TABLE_lookup, ASN1_STRING_TABLE_lookup);
TAMZEL_SLOT(ASN1_STRING_TABLE_add, ASN1_STRING_TABLE_add);
TAMZEL_SLOT(ASN1_STRING_TABLE_release_all, ASN1_STRING_TABLE_release_all);
