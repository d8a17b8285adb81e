// The hashed-directory lookup: certificates are found on demand in files
// named after the hash of their subject (CRLs: of their issuer), in the
// configured directories: "<dir>/<8 hex digits>.<n>" for certificates and
// "<dir>/<8 hex digits>.r<n>" for CRLs, n counting from 0. File names are
// made from a configured directory, the hash and a counter only.
#include <cstring>

#include "crypto/x509/x509_store_local.h"
#include "internal/print.h"
#include "internal/runtime.h"
#include "internal/threads.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"

namespace {

// Finds certificates and CRLs by name in configured directories, loading matching files into the
// store and then answering from the store. dir_ctrl splits a directory list into entries kept in
// the lookup's method_data, which new_dir creates and release_dir frees. A request hashes the
// name, then for each directory in turn tries numbered files until one is absent or fails to load,
// and searches the store, ending at the first hit. For CRLs, each directory also remembers per
// hash where the last scan stopped, so that later requests go on from there instead of reading the
// same files again.
struct DirHashMark {
    uint32_t hash;
    int32_t suffix;  // where the next CRL scan of this name starts
};

struct DirLookupEntry {
    char* dir;
    int32_t type;              // X509_FILE_PEM or X509_FILE_DER
    VARNEL_PTR_STACK* hashes;  // of DirHashMark, kept sorted by hash
};

struct DirLookupData {
    // Stays null until add_cert_dir adds the first directory.
    VARNEL_PTR_STACK* dirs;  // of DirLookupEntry, in the order added
    // Guards the hash marks of every directory; never held together with
    // the store lock.
    CRYPTO_SHARED_LOCK* lock;
    // Counts files that exist and were handed to a loader, including those that failed to load.
    int32_t files_loaded;
};

// The parts need at most 1 + 8 + 1 + 1 + 11 + 1 = 23 bytes, counting a sign in the suffix.
constexpr size_t kNameExtra = 24;  // '/', 8 digits, '.', 'r', a 32-bit suffix and the NUL

DirHashMark* mark_at(const VARNEL_PTR_STACK* marks, int i) {
    return static_cast<DirHashMark*>(VARNEL_sk_value(marks, i));
}

// Marks stay sorted as they are added, so that finding one (under the
// lock taken shared) never reorders the list.
int mark_bound(const VARNEL_PTR_STACK* marks, uint32_t hash) {
    // Binary search for the first mark whose hash is not below the given one. With hashes 10, 20
    // and 30, asking for 20 gives 1, 25 gives 2 and 40 gives 3, which is the count and the right
    // place to insert.
    int lo = 0, hi = VARNEL_sk_count(marks);
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (mark_at(marks, mid)->hash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

DirHashMark* find_mark(const VARNEL_PTR_STACK* marks, uint32_t hash) {
    int i = mark_bound(marks, hash);
    // The bound may equal the count, so the range test has to come before the mark is read.
    return i < VARNEL_sk_count(marks) && mark_at(marks, i)->hash == hash ? mark_at(marks, i) : nullptr;
}

// Also used by add_cert_dir for entries that were only partly built or could not be appended.
void entry_free(void* p) {
    auto* e = static_cast<DirLookupEntry*>(p);
    if (e == nullptr)
        return;
    VARL_free(e->dir);
    VARNEL_sk_release_all(e->hashes, [](void* m) { VARL_free(m); });
    VARL_free(e);
}

int new_dir(X509_LOOKUP* lookup) {
    auto* d = static_cast<DirLookupData*>(VARL_zalloc(sizeof(DirLookupData)));
    // Zeroed memory gives a null dirs and a zero counter, which the other functions take as a
    // lookup without directories.
    if (d == nullptr || (d->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_RAISE_AS("new_dir", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        VARL_free(d);
        return 0;
    }
    lookup->method_data = d;
    return 1;
}

void release_dir(X509_LOOKUP* lookup) {
    auto* d = static_cast<DirLookupData*>(lookup->method_data);
    if (d == nullptr)
        return;
    VARNEL_sk_release_all(d->dirs, entry_free);
    CRYPTO_lock_destroy(d->lock);
    VARL_free(d);
    lookup->method_data = nullptr;
}

int add_cert_dir(DirLookupData* d, const char* list, int type) {
    static const char kFn[] = "add_cert_dir";
    if (list == nullptr || *list == '\0') {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, X509_R_INVALID_DIRECTORY);
        return 0;
    }
    // The inner loop stops on ';' or the NUL, and the NUL test at the end returns before s++ can
    // step past it. The list "a;;b" yields "a", an empty piece and "b".
    for (const char* s = list;; s++) {
        const char* piece = s;
        while (*s != '\0' && *s != ';')
            s++;
        const size_t len = static_cast<size_t>(s - piece);
        // Empty pieces are treated as already known, which skips them.
        bool known = len == 0;
        for (int i = 0; !known && i < VARNEL_sk_count(d->dirs); i++) {
            auto* e = static_cast<DirLookupEntry*>(VARNEL_sk_value(d->dirs, i));
            // Comparing lengths first keeps "/certs" from matching "/certs/old". A directory
            // listed twice keeps the type of its first entry.
            known = strlen(e->dir) == len && memcmp(e->dir, piece, len) == 0;
        }
        if (!known) {
            if (d->dirs == nullptr && (d->dirs = VARNEL_sk_create_empty()) == nullptr) {
                VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            auto* e = static_cast<DirLookupEntry*>(VARL_zalloc(sizeof(DirLookupEntry)));
            if (e == nullptr) {
                VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            e->type = type;
            if ((e->dir = VARL_strndup(piece, len)) == nullptr || (e->hashes = VARNEL_sk_create_empty()) == nullptr) {
                entry_free(e);
                return 0;
            }
            // Once appended, the entry belongs to dirs and is freed by release_dir. Directories
            // added before a failure remain in place.
            if (VARNEL_sk_append(d->dirs, e) <= 0) {
                entry_free(e);
                VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                return 0;
            }
        }
        if (*s == '\0')
            return 1;
    }
}

int dir_ctrl(X509_LOOKUP* lookup, int cmd, const char* argp, long argl, char**) {
    auto* d = static_cast<DirLookupData*>(lookup->method_data);
    if (cmd != X509_CTRL_ADD_DIR)
        return 0;
    // For the default type argp is ignored: the list comes from the default location and its files
    // are read as PEM.
    if (argl != X509_FILE_DEFAULT)
        return add_cert_dir(d, argp, static_cast<int>(argl));
    tamzel::x509::DefaultLocation dirs(X509_cert_dir_env_name(), X509_default_cert_dir_name());
    int ok = dirs.get() != nullptr && add_cert_dir(d, dirs.get(), X509_FILE_PEM);
    if (!ok)
        VARL_RAISE_AS("dir_ctrl", ERR_LIB_X509, X509_R_LOADING_CERT_DIR);
    return ok;
}

int get_cert_by_subject_ex(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret,
                           VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    static const char kFn[] = "get_cert_by_subject_ex";
    auto* d = static_cast<DirLookupData*>(lookup->method_data);
    if (name == nullptr)
        return 0;
    const char* postfix;
    if (type == X509_OBJ_CERT) {
        postfix = "";
    } else if (type == X509_OBJ_CRL) {
        postfix = "r";
    } else {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, X509_R_WRONG_LOOKUP_TYPE);
        return 0;
    }
    int ok = 0;
    // Success is reported through ok, because any 32-bit value, 0 included, can be a hash.
    const uint32_t hash = static_cast<uint32_t>(X509_NAME_dir_hash(name, libctx, propq, &ok));
    if (!ok)
        return 0;
    // Errors of empty or malformed files are dropped when something is
    // found; the caller's own errors stay.
    ERR_place_mark();
    char* path = nullptr;
    size_t cap = 0;
    int found = 0;
    for (int i = 0; d->dirs != nullptr && i < VARNEL_sk_count(d->dirs) && !found; i++) {
        auto* ent = static_cast<DirLookupEntry*>(VARNEL_sk_value(d->dirs, i));
        const size_t need = strlen(ent->dir) + kNameExtra;
        // One buffer serves all directories and grows only when a longer name needs it.
        if (need > cap) {
            auto* p = static_cast<char*>(VARL_realloc(path, need));
            if (p == nullptr) {
                VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                break;
            }
            path = p;
            cap = need;
        }
        // A DOS path that ends in ':' or '/' takes no '/' (which would name
        // the parent).
        const size_t dlen = strlen(ent->dir);
        const char* sep = dlen > 0 && (ent->dir[dlen - 1] == ':' || ent->dir[dlen - 1] == '/') ? "" : "/";
        int k = 0;
        DirHashMark* mark = nullptr;
        if (type == X509_OBJ_CRL) {
            // The guard ends before any file is touched, yet mark stays usable: marks are separate
            // allocations freed only with their directory entry, and inserting another moves
            // pointers in the stack, not the marks.
            tamzel::LockGuard guard(d->lock, true);
            if ((mark = find_mark(ent->hashes, hash)) != nullptr)
                k = mark->suffix;
        }
        // Numbers must be contiguous: with suffixes 0, 1 and 3 present, the scan stops at the
        // absent 2 and does not reach 3.
        for (;; k++) {
            BIO_format_into(path, cap, "%s%s%08lx.%s%d", ent->dir, sep, static_cast<unsigned long>(hash), postfix, k);
            tamzel::rt::FileStatus st;
            if (tamzel::rt::stat(path, &st) != 0)
                break;
            int n = 0;
            CRYPTO_locked_add(&d->files_loaded, 1, &n, d->lock);
            int added = type == X509_OBJ_CERT ? X509_load_cert_file_ex(lookup, path, ent->type, libctx, propq)
                                              : X509_load_crl_file(lookup, path, ent->type);
            // k still names the file that failed, so a later CRL scan starts with that file again.
            if (added == 0)
                break;
        }
        // The store is searched even if no file was loaded, since an earlier request may have put
        // the object there.
        X509_OBJECT hit{};
        if (X509_STORE* store = lookup->store) {
            tamzel::LockGuard guard(store->lock);
            if (X509_OBJECT* o = X509_OBJECT_find_by_subject(store->objs, type, name))
                hit = *o;
        }
        if (type == X509_OBJ_CRL) {
            tamzel::LockGuard guard(d->lock);
            // The shared lock was given up during loading, so another thread may have added this
            // mark meanwhile. Without the second search the list could get two marks for one hash.
            if (mark == nullptr && (mark = find_mark(ent->hashes, hash)) == nullptr) {
                mark = static_cast<DirHashMark*>(VARL_malloc(sizeof(DirHashMark)));
                if (mark == nullptr || VARNEL_sk_insert(ent->hashes, mark, mark_bound(ent->hashes, hash)) <= 0) {
                    VARL_free(mark);
                    VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                    break;
                }
                // Filling in the mark after the insert is fine because the lock is held
                // exclusively, so no reader can meet it half set.
                mark->hash = hash;
                mark->suffix = k;
            } else if (mark->suffix < k) {
                // The suffix only moves forward: if two threads stopped at 3 and 5, the mark ends
                // at 5 whichever finishes last.
                mark->suffix = k;
            }
        }
        if (hit.type != X509_OBJ_NONE) {
            ret->type = hit.type;
            ret->data = hit.data;
            found = 1;
        }
    }
    VARL_free(path);
    if (found)
        ERR_unwind_to_mark();
    else
        ERR_drop_last_mark();
    return found;
}

int dir_get_cert_by_subject(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret) {
    return get_cert_by_subject_ex(lookup, type, name, ret, nullptr, nullptr);
}

// The initializers are positional and must follow the member order of X509_LOOKUP_METH. The
// address of this table also identifies lookups of this kind.
const X509_LOOKUP_METH kDirMethod = {
    const_cast<char*>("Load certs from files in a directory"),
    new_dir,
    release_dir,
    nullptr,
    nullptr,
    dir_ctrl,
    dir_get_cert_by_subject,
    nullptr,
    nullptr,
    nullptr,
    get_cert_by_subject_ex,
    nullptr,
};

}  // namespace

extern "C" {

const X509_LOOKUP_METH* X509_LOOKUP_hashed_dir_meth(void) { return &kDirMethod; }

long varl_x509_dir_lookup_files_loaded(const X509_LOOKUP* lookup) {
    // The method is compared first because method_data of another kind of lookup would not be a
    // DirLookupData.
    if (lookup == nullptr || lookup->method != &kDirMethod || lookup->method_data == nullptr)
        return -1;
    auto* d = static_cast<DirLookupData*>(lookup->method_data);
    int n = 0;
    // Adding 0 reads the counter through the same locked operation that updates it.
    CRYPTO_locked_add(&d->files_loaded, 0, &n, d->lock);
    return n;
}

}  // extern "C"
