// The password-based-encryption table: which cipher, digest and key
// generation belong to a scheme, a PBKDF2 pseudo-random function or a
// PBES2 key-derivation function, and the cipher set-up from it.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/evp_links.h"
#include "internal/evp_pbe.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

namespace {

// Maps a kind and a NID to a cipher, a digest and a key generation routine. Entries added at run
// time are searched before the constant built-in table, so they can override it. Cipher set-up
// looks up the scheme, resolves the NIDs to methods by name, and hands everything to the routine,
// which sets the key on the context. The PBES2 and PBKDF2 routines come back to the same table for
// their key-derivation function and pseudo-random function. The list of additions is shared by all
// callers and lasts until it is cleared.
struct PbeEntry {
    // 0 is a whole scheme, 1 a pseudo-random function, 2 a key-derivation function. The same NID
    // may appear under two kinds, as 69 does under 0 and 2.
    int kind;
    int pbe_nid;
    // -1 means the entry names no cipher; md_nid uses the same mark. The routine then takes its
    // methods from the parameters.
    int cipher_nid;
    int md_nid;
    EVP_PBE_KEYGEN* keygen;
    // Takes a library context and property query as well. It is NULL for pseudo-random functions,
    // for entries added at run time and for the built-in scheme 69.
    EVP_PBE_KEYGEN_EX* keygen_ex;
};

// Sorted by kind, then NID.
constexpr PbeEntry kBuiltin[] = {
    {0, 9, 31, 3, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {0, 10, 31, 4, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {0, 68, 166, 64, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {0, 69, -1, -1, PKCS5_v2_PBKDF2_keyivgen_default, nullptr},
    {0, 144, 5, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 145, 97, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 146, 44, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 147, 43, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 148, 37, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 149, 98, 64, PKCS12_PBE_keyivgen_default, PKCS12_PBE_keyivgen_ex},
    {0, 161, -1, -1, PKCS5_v2_PBE_keyivgen_default, PKCS5_v2_PBE_keyivgen_ex},
    {0, 168, 166, 3, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {0, 169, 166, 4, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {0, 170, 31, 64, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {1, 163, -1, 64, nullptr, nullptr},
    {1, 780, -1, 4, nullptr, nullptr},
    {1, 781, -1, 64, nullptr, nullptr},
    {1, 797, -1, 4, nullptr, nullptr},
    {1, 798, -1, 675, nullptr, nullptr},
    {1, 799, -1, 672, nullptr, nullptr},
    {1, 800, -1, 673, nullptr, nullptr},
    {1, 801, -1, 674, nullptr, nullptr},
    {1, 810, -1, 809, nullptr, nullptr},
    {1, 988, -1, 982, nullptr, nullptr},
    {1, 989, -1, 983, nullptr, nullptr},
    {1, 1193, -1, 1094, nullptr, nullptr},
    {1, 1194, -1, 1095, nullptr, nullptr},
    {2, 69, -1, -1, PKCS5_v2_PBKDF2_keyivgen_default, PKCS5_v2_PBKDF2_keyivgen_ex},
    {2, 973, -1, -1, PKCS5_v2_scrypt_keyivgen_default, PKCS5_v2_scrypt_keyivgen_ex},
};
constexpr size_t kBuiltinCount = sizeof kBuiltin / sizeof kBuiltin[0];

// Runs at compile time. Equal neighbours fail too, so a kind and NID pair can appear only once,
// and a row added in the wrong place stops the build.
constexpr bool sorted() {
    for (size_t i = 1; i < kBuiltinCount; ++i) {
        const auto& a = kBuiltin[i - 1];
        const auto& b = kBuiltin[i];
        if (a.kind > b.kind || (a.kind == b.kind && a.pbe_nid >= b.pbe_nid)) return false;
    }
    return true;
}
static_assert(sorted(), "the built-in table is searched by halves");

// Run-time additions, in the order they were made (the first match wins).
TAMZEL_CELL(VARNEL_PTR_STACK*, added, nullptr);

// Scans the additions in order, then halves the built-in table. For kind 1, NID 799 the middles
// are rows 14 (163), 22 (810), 18 (798), 20 (800) and 19, which matches. Returns NULL if neither
// holds the pair.
const PbeEntry* find_entry(int kind, int nid) {
    using List = tamzel::Stack<PbeEntry>;
    for (int i = 0; *added && i < List::count(*added); ++i) {
        const PbeEntry* e = List::value(*added, i);
        if (e->kind == kind && e->pbe_nid == nid) return e;
    }
    size_t lo = 0, hi = kBuiltinCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const PbeEntry& e = kBuiltin[mid];
        if (e.kind == kind && e.pbe_nid == nid) return &e;
        // Must compare in the order sorted() checks, kind before NID, or the search would turn the
        // wrong way.
        if (e.kind < kind || (e.kind == kind && e.pbe_nid < nid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

namespace tamzel::pbe {

// Tries a fetch from the library context, then the name registry. Only a fetched method is owned
// by the caller: *fetched is NULL when the result came from the registry, so release *fetched and
// not the returned pointer.
const EVP_CIPHER* cipher_by_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq,
                                 EVP_CIPHER** fetched) {
    ERR_place_mark();
    *fetched = EVP_CIPHER_obtain(libctx, name, propq);
    const EVP_CIPHER* c = *fetched ? *fetched : (name ? EVP_find_cipher_by_name(name) : nullptr);
    // A find through the registry removes the errors the failed fetch left behind. If nothing was
    // found, only the mark goes, and those errors stay under the one the caller raises.
    c ? ERR_unwind_to_mark() : ERR_drop_last_mark();
    return c;
}

// Same steps and ownership as cipher_by_name, for digests.
const EVP_MD* digest_by_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, EVP_MD** fetched) {
    ERR_place_mark();
    *fetched = EVP_MD_obtain(libctx, name, propq);
    const EVP_MD* md = *fetched ? *fetched : (name ? EVP_find_digest_by_name(name) : nullptr);
    md ? ERR_unwind_to_mark() : ERR_drop_last_mark();
    return md;
}

}  // namespace tamzel::pbe

extern "C" {

// NULL output pointers are skipped, and on failure no output is written, so callers can preset
// their defaults.
int EVP_PBE_lookup_ex(int type, int pbe_nid, int* pcnid, int* pmnid, EVP_PBE_KEYGEN** pkeygen,
                      EVP_PBE_KEYGEN_EX** pkeygen_ex) {
    // An object without a known NID gives NID_undef; refusing it here keeps it from matching an
    // added entry with that NID.
    if (pbe_nid == NID_undef) return 0;
    const PbeEntry* e = find_entry(type, pbe_nid);
    if (!e) return 0;
    if (pcnid) *pcnid = e->cipher_nid;
    if (pmnid) *pmnid = e->md_nid;
    if (pkeygen) *pkeygen = e->keygen;
    if (pkeygen_ex) *pkeygen_ex = e->keygen_ex;
    return 1;
}

int EVP_PBE_lookup(int type, int pbe_nid, int* pcnid, int* pmnid, EVP_PBE_KEYGEN** pkeygen) {
    return EVP_PBE_lookup_ex(type, pbe_nid, pcnid, pmnid, pkeygen, nullptr);
}

int EVP_PBE_alg_add_type(int pbe_type, int pbe_nid, int cipher_nid, int md_nid, EVP_PBE_KEYGEN* keygen) {
    using List = tamzel::Stack<PbeEntry>;
    // The list is created on the first addition, so a NULL list simply means there are none.
    if (!*added && !(*added = List::create())) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The zeroed memory leaves keygen_ex NULL, which is what makes callers use the plain routine.
    auto* e = static_cast<PbeEntry*>(VARL_zalloc(sizeof(PbeEntry)));
    if (!e) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    e->kind = pbe_type;
    e->pbe_nid = pbe_nid;
    e->cipher_nid = cipher_nid;
    e->md_nid = md_nid;
    e->keygen = keygen;
    // The list owns the entry only once the append succeeds; until then it must be freed here.
    if (!List::append(*added, e)) {
        VARL_free(e);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Adds a whole scheme. A NULL cipher or digest is stored as -1, which cipher set-up reads as
// nothing to look up.
int EVP_PBE_alg_register(int nid, const EVP_CIPHER* cipher, const EVP_MD* md, EVP_PBE_KEYGEN* keygen) {
    int cipher_nid = cipher ? EVP_CIPHER_nid_of(cipher) : -1;
    int md_nid = md ? EVP_MD_nid_of(md) : -1;
    return EVP_PBE_alg_add_type(EVP_PBE_TYPE_OUTER, nid, cipher_nid, md_nid, keygen);
}

// Entries handed out by find_entry point into this list, so none may be kept across the call.
// Setting the cell to NULL lets a later addition start a new list.
void EVP_PBE_clear_added(void) {
    tamzel::Stack<PbeEntry>::release_freeing(*added);
    *added = nullptr;
}

// Covers the built-in table only, indices 0 to 28. A caller can count up from 0 until it returns
// 0; additions are not listed.
int EVP_PBE_entry_at(int* ptype, int* ppbe_nid, size_t num) {
    if (num >= kBuiltinCount) return 0;
    if (ptype) *ptype = kBuiltin[num].kind;
    if (ppbe_nid) *ppbe_nid = kBuiltin[num].pbe_nid;
    return 1;
}

// Returns 1 only if the routine succeeded. The pass phrase may be NULL, which counts as length 0,
// or have length -1, which means it ends at its terminator.
int EVP_PBE_CipherInit_ex(ASN1_OBJECT* pbe_obj, const char* pass, int passlen, ASN1_TYPE* param,
                          EVP_CIPHER_CTX* ctx, int en_de, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    int cipher_nid = -1, md_nid = -1;
    EVP_PBE_KEYGEN* keygen = nullptr;
    EVP_PBE_KEYGEN_EX* keygen_ex = nullptr;
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, OBJ_object_to_nid(pbe_obj), &cipher_nid, &md_nid, &keygen,
                           &keygen_ex)) {
        char name[80];
        if (pbe_obj)
            OBJ_object_to_text(name, sizeof name, pbe_obj, 0);
        else
            __builtin_memcpy(name, "NULL", 5);
        VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM, "TYPE=%s", name);
        return 0;
    }
    if (!pass)
        passlen = 0;
    else if (passlen == -1)
        passlen = static_cast<int>(__builtin_strlen(pass));

    // Declared before the first goto, since C++ does not allow a jump past an initialisation into
    // its scope.
    EVP_CIPHER* fetched_cipher = nullptr;
    EVP_MD* fetched_md = nullptr;
    const EVP_CIPHER* cipher = nullptr;
    const EVP_MD* md = nullptr;
    int ret = 0;
    if (cipher_nid != -1) {
        const char* sn = OBJ_nid2sn(cipher_nid);
        if (!(cipher = tamzel::pbe::cipher_by_name(libctx, sn, propq, &fetched_cipher))) {
            VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_CIPHER, "%s", sn ? sn : "");
            goto done;
        }
    }
    if (md_nid != -1) {
        if (!(md = tamzel::pbe::digest_by_name(libctx, OBJ_nid2sn(md_nid), propq, &fetched_md))) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_UNKNOWN_DIGEST);
            goto done;
        }
    }
    // The extended routine is preferred because only it receives libctx and propq. An entry with
    // neither routine leaves the result at 0.
    if (keygen_ex)
        ret = tamzel::call(keygen_ex, ctx, pass, passlen, param, cipher, md, en_de, libctx, propq);
    else if (keygen)
        ret = tamzel::call(keygen, ctx, pass, passlen, param, cipher, md, en_de);
done:
    // These hold fetched methods only; a record from the name registry is not released here.
    EVP_CIPHER_release(fetched_cipher);
    EVP_MD_release(fetched_md);
    return ret;
}

int EVP_PBE_CipherInit_default(ASN1_OBJECT* pbe_obj, const char* pass, int passlen, ASN1_TYPE* param,
                               EVP_CIPHER_CTX* ctx, int en_de) {
    return EVP_PBE_CipherInit_ex(pbe_obj, pass, passlen, param, ctx, en_de, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PBE_CipherInit_ex, EVP_PBE_CipherInit_ex);
TAMZEL_SLOT(EVP_PBE_CipherInit_default, EVP_PBE_CipherInit_default);
TAMZEL_SLOT(EVP_PBE_lookup_ex, EVP_PBE_lookup_ex);
TAMZEL_SLOT(EVP_PBE_lookup, EVP_PBE_lookup);
TAMZEL_SLOT(EVP_PBE_alg_add_type, EVP_PBE_alg_add_type);
TAMZEL_SLOT(EVP_PBE_alg_register, EVP_PBE_alg_register);
TAMZEL_SLOT(EVP_PBE_clear_added, EVP_PBE_clear_added);
TAMZEL_SLOT(EVP_PBE_entry_at, EVP_PBE_entry_at);
