// Certificate sets: one slot per key type with certificate, key, extra
// chain and server information; the current slot and its chain; the
// stores that build our chain and verify the peer's; the security level
// and callback every TLS choice is put to.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "internal/ssl_impl.h"
#include "varnel/pem.h"
#include "varnel/store.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

// These identifiers feed both the slot table and the OBJ_nid2sn and OBJ_nid2ln look-ups in
// ssl_cert_slot_by_key, so each has to be the library's own number for its algorithm.
constexpr int kNidRsa = 6, kNidRsaPss = 912, kNidDsa = 116, kNidEc = 408, kNidGost01 = 811, kNidGost12_256 = 979,
              kNidGost12_512 = 980, kNidEd25519 = 1087, kNidEd448 = 1088;

// The position in this table is the slot index used throughout: pkeys, the serverinfo rows and
// kSlotTypeName follow the same order and have to be changed together. The authentication mask is
// not unique to a slot. RSA and RSA-PSS share SSL_aRSA, and EC, Ed25519 and Ed448 share
// SSL_aECDSA, so a mask alone does not identify a slot.
constexpr SSL_CERT_SLOT_INFO kSlotInfo[SSL_CERT_SLOTS] = {
    {kNidRsa, SSL_aRSA},         {kNidRsaPss, SSL_aRSA},       {kNidDsa, SSL_aDSS},
    {kNidEc, SSL_aECDSA},        {kNidGost01, SSL_aGOST01},    {kNidGost12_256, SSL_aGOST12},
    {kNidGost12_512, SSL_aGOST12}, {kNidEd25519, SSL_aECDSA}, {kNidEd448, SSL_aECDSA},
};

// The key-manager name of each slot's algorithm, in slot order.
constexpr const char* kSlotTypeName[SSL_CERT_SLOTS] = {"RSA",           "RSA-PSS", "DSA",     "EC",   "gost2001",
                                                        "gost2012_256", "gost2012_512", "ED25519", "ED448"};

// Minimum security bits of levels 0 to 5.
constexpr int kLevelBits[6] = {0, 80, 112, 128, 192, 256};

constexpr uint32_t kSelfSignedFlag = 0x2000;
constexpr int kSecopVersion = 9, kSecopCompression = 15;

// Drops one reference per certificate and then the stack itself, so a chain handed to this
// function must own a reference for each entry.
void release_certs(VARNEL_PTR_STACK* chain) {
    VARNEL_sk_release_all(chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
}

void release_names(VARNEL_PTR_STACK* names) {
    VARNEL_sk_release_all(names, [](void* n) { X509_NAME_release(static_cast<X509_NAME*>(n)); });
}

// A name list taking the place of the one in `slot` (released).
void replace_names(VARNEL_PTR_STACK** slot, VARNEL_PTR_STACK* list) {
    release_names(*slot);
    *slot = list;
}

// Copies an optional array. A null source succeeds and leaves the copy null with length 0. A
// source that is set but empty still gets a one-byte allocation, so the copy also stays non-null
// and a null result from the allocation can be read as failure.
template <class T>
bool copy_array(T** dst, size_t* dstlen, const T* src, size_t n) {
    *dst = nullptr;
    *dstlen = 0;
    if (src == nullptr) return true;
    *dst = static_cast<T*>(VARL_memdup(src, n * sizeof(T) > 0 ? n * sizeof(T) : 1));
    if (*dst == nullptr) return false;
    *dstlen = n;
    return true;
}

// Brings a configured level into the range of kLevelBits, so that it can be used as an index: -1
// becomes 0 and 9 becomes 5.
int clamp_level(int level) { return level < 0 ? 0 : (level > 5 ? 5 : level); }

// The certificate set of the connection when one is given, else of the context.
ssl_cert_holder* holder_of(SSL* s, SSL_CTX* ctx) {
    // The connection wins when both are given. With neither, the result is null, which
    // ssl_cert_own does not accept, so callers must pass at least one.
    return s != nullptr ? &s->cert : (ctx != nullptr ? &ctx->cert : nullptr);
}

// Every certificate of the list passes the check as one of our CA
// certificates; else its reason is recorded and 0 returned.
bool chain_certs_pass(SSL* s, SSL_CTX* ctx, VARNEL_PTR_STACK* chain) {
    for (int i = 0; i < VARNEL_sk_count(chain); i++) {
        // The result is 1 for a pass, and otherwise the reason code itself, which is why r goes
        // straight into the error. The first certificate refused ends the check.
        const int r = ssl_security_cert(s, ctx, static_cast<X509*>(VARNEL_sk_value(chain, i)), 0, 0);
        if (r != 1) {
            VARL_RAISE(ERR_LIB_SSL, r);
            return false;
        }
    }
    return true;
}

// State for registering the ex-data index once per process. The index stays -1 until
// register_verify_index has run, and verify_chain refuses to continue on a negative index.
struct VerifyIndex {
    CRYPTO_ONCE_FLAG once;
    int32_t index;
};
TAMZEL_CELL(VerifyIndex, verify_index, {CRYPTO_ONCE_INIT, -1});

void register_verify_index() {
    verify_index->index = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0,
                                                const_cast<char*>("SSL for verify callback"), nullptr, nullptr,
                                                nullptr);
}

// Declared ahead because the exported wrappers call it before its definition in the second unnamed
// namespace.
int verify_chain(SSL* s, VARNEL_PTR_STACK* sk, bool received);

// The peer's CA certificates (all but the first of its list, up to 64)
// whose keys wait to be decoded: verification alone decodes them, to check
// the signatures they made, when no code but the library's runs while it
// verifies. As a bit mask by list position.
uint64_t pending_ca_keys(const VARNEL_PTR_STACK* peer) {
    uint64_t mask = 0;
    const int n = VARNEL_sk_count(peer);
    // Position 0, the peer's own certificate, is skipped, so its key is kept. For a list of three
    // whose two CA keys are both pending, bits 1 and 2 are set and the mask is 6. Positions from
    // 64 on do not fit the mask and simply keep their keys.
    for (int i = 1; i < n && i < 64; i++)
        if (varl_x509_pubkey_pending(X509_get0_pubkey_info(static_cast<const X509*>(VARNEL_sk_value(peer, i)))))
            mask |= uint64_t{1} << i;
    return mask;
}

// Gives back the keys verification decoded for those certificates: a
// connection keeps the peer's chain for its life, and a key asked for later
// is decoded again from the certificate.
void forget_keys(const VARNEL_PTR_STACK* peer, uint64_t mask) {
    // The mask must come from pending_ca_keys on the same list in the same order, since a bit
    // names a position and not a certificate. A mask of 0 ends the loop at once, so callers can
    // pass it when nothing was recorded.
    for (int i = 1; mask != 0 && i < VARNEL_sk_count(peer) && i < 64; i++)
        if ((mask & (uint64_t{1} << i)) != 0)
            varl_x509_pubkey_forget_key(X509_get0_pubkey_info(static_cast<const X509*>(VARNEL_sk_value(peer, i))));
}

}  // namespace

extern "C" {

// ---- life cycle ----

SSL_CERT_SET* ssl_cert_new(void) {
    auto* c = ssl_alloc_shared<SSL_CERT_SET>();
    if (c == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The current slot is a pointer into the set's own array and must not be null, because the
    // chain functions dereference it without a check. A new set therefore starts on the RSA slot,
    // even though that slot is still empty.
    c->key = &c->pkeys[SSL_PKEY_RSA];
    c->sec_cb = ssl_default_security_callback;
    // Level 1 asks for 80 bits, according to kLevelBits.
    c->sec_level = 1;
    return c;
}

// Makes an independent set that shares the heavy objects. Certificates, private keys, temporary DH
// key and stores gain a reference, while arrays, server information, custom extensions and the
// identity hint are copied. Changing a slot or a list in one set then leaves the other alone.
// Returns null on failure, with the partial copy released.
SSL_CERT_SET* ssl_cert_dup(const SSL_CERT_SET* cert) {
    auto* ret = ssl_alloc_shared<SSL_CERT_SET>();
    if (ret == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The pointer is carried over as an index. Copying cert->key itself would leave the new set
    // pointing into the old one's slots, which may be freed first.
    ret->key = &ret->pkeys[cert->key - cert->pkeys];
    if (cert->dh_tmp != nullptr) {
        EVP_PKEY_add_ref(cert->dh_tmp);
        ret->dh_tmp = cert->dh_tmp;
    }
    ret->dh_tmp_cb = cert->dh_tmp_cb;
    ret->dh_tmp_auto = cert->dh_tmp_auto;
    bool ok = true;
    for (int i = 0; i < SSL_CERT_SLOTS && ok; i++) {
        const SSL_CERT_SLOT& from = cert->pkeys[i];
        SSL_CERT_SLOT& to = ret->pkeys[i];
        if (from.x509 != nullptr) {
            X509_add_ref(from.x509);
            to.x509 = from.x509;
        }
        if (from.privatekey != nullptr) {
            EVP_PKEY_add_ref(from.privatekey);
            to.privatekey = from.privatekey;
        }
        // The stack is duplicated and not shared, because ssl_cert_add0_chain_cert appends to it
        // in place. A failure clears ok, which ends the loop after this slot.
        if (from.chain != nullptr && (to.chain = X509_chain_copy_refs(from.chain)) == nullptr) ok = false;
        const unsigned char* info = nullptr;
        size_t info_len = 0;
        // A slot without server information makes ssl_cert_serverinfo return 0, which is no error
        // here: the copy is skipped and the row stays empty.
        if (ok && ssl_cert_serverinfo(cert, &from, &info, &info_len) &&
            !ssl_cert_set_serverinfo(ret, &to, info, info_len))
            ok = false;
    }
    ok = ok && copy_array(&ret->conf_sigalgs, &ret->conf_sigalgslen, cert->conf_sigalgs, cert->conf_sigalgslen) &&
         copy_array(&ret->client_sigalgs, &ret->client_sigalgslen, cert->client_sigalgs, cert->client_sigalgslen) &&
         copy_array(&ret->ctype, &ret->ctype_len, cert->ctype, cert->ctype_len);
    ret->cert_flags = cert->cert_flags;
    ret->cert_cb = cert->cert_cb;
    ret->cert_cb_arg = cert->cert_cb_arg;
    if (cert->verify_store != nullptr) {
        X509_STORE_add_ref(cert->verify_store);
        ret->verify_store = cert->verify_store;
    }
    if (cert->chain_store != nullptr) {
        X509_STORE_add_ref(cert->chain_store);
        ret->chain_store = cert->chain_store;
    }
    ret->sec_cb = cert->sec_cb;
    ret->sec_level = cert->sec_level;
    ret->sec_ex = cert->sec_ex;
    ok = ok && custom_exts_duplicate(&ret->custext, &cert->custext);
    if (ok && cert->psk_identity_hint != nullptr &&
        (ret->psk_identity_hint = VARL_strdup(cert->psk_identity_hint)) == nullptr)
        ok = false;
    if (!ok) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        // Works on a half-filled copy because each member is either still null or already holds
        // its own reference or allocation when the failure is noticed.
        ssl_cert_release(ret);
        return nullptr;
    }
    return ret;
}

// Empties all slots but leaves the current-slot pointer, the stores and the settings as they are.
// Pointers are reset after release because the set may live on, unlike in ssl_cert_release.
void ssl_cert_clear_slots(SSL_CERT_SET* c) {
    if (c == nullptr) return;
    for (SSL_CERT_SLOT& slot : c->pkeys) {
        X509_release(slot.x509);
        slot.x509 = nullptr;
        EVP_PKEY_release(slot.privatekey);
        slot.privatekey = nullptr;
        release_certs(slot.chain);
        slot.chain = nullptr;
    }
    if (c->serverinfo != nullptr) {
        // The rows are a separate array, allocated when first needed, so they are freed apart from
        // the slots. Each row owns its data.
        for (int i = 0; i < SSL_CERT_SLOTS; i++) VARL_free(c->serverinfo[i].data);
        VARL_free(c->serverinfo);
        c->serverinfo = nullptr;
    }
}

int ssl_cert_serverinfo(const SSL_CERT_SET* c, const SSL_CERT_SLOT* slot, const unsigned char** data, size_t* len) {
    *data = nullptr;
    *len = 0;
    // The slot's address gives the row number, so slot must point into this same set's pkeys. A
    // slot of another set falls outside the range and is reported as having no information. The
    // data returned still belongs to the set and lasts until the row is replaced or cleared.
    if (c->serverinfo == nullptr || slot < c->pkeys || slot >= c->pkeys + SSL_CERT_SLOTS) return 0;
    const ssl_serverinfo_row_st& row = c->serverinfo[slot - c->pkeys];
    if (row.data == nullptr) return 0;
    *data = row.data;
    *len = row.length;
    return 1;
}

int ssl_cert_set_serverinfo(SSL_CERT_SET* c, const SSL_CERT_SLOT* slot, const unsigned char* data, size_t len) {
    if (slot < c->pkeys || slot >= c->pkeys + SSL_CERT_SLOTS) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (c->serverinfo == nullptr) {
        // Zeroed rows matter: a null data pointer means "nothing set" to ssl_cert_serverinfo, and
        // lets the realloc below act as a first allocation.
        c->serverinfo = static_cast<ssl_serverinfo_row_st*>(VARL_zalloc(SSL_CERT_SLOTS * sizeof(ssl_serverinfo_row_st)));
        if (c->serverinfo == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    ssl_serverinfo_row_st& row = c->serverinfo[slot - c->pkeys];
    // The result goes into its own variable so that a failed realloc leaves the row with its old
    // data and length, both still valid.
    auto* copy = static_cast<unsigned char*>(VARL_realloc(row.data, len));
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(copy, data, len);
    row.data = copy;
    row.length = len;
    return 1;
}

// Must be called before a set is changed through a holder. It implements copy on write: a set that
// others still use is duplicated and the holder moved to the copy, so the change stays private.
// Use the returned pointer from then on, since earlier pointers to the set or its slots may refer
// to the shared one. On failure the result is null and the holder keeps its old set.
SSL_CERT_SET* ssl_cert_own(ssl_cert_holder* h) {
    SSL_CERT_SET* c = h->set;
    if (c == nullptr || (!h->borrowed && !h->lender)) return c;
    int now = 0;
    // Adding 0 reads the reference count under the set's lock. With a context and one connection
    // on the same set the count is 2, so whichever changes it first gets a copy.
    CRYPTO_locked_add(&c->references, 0, &now, c->lock);
    if (now <= 1) {
        // No other holder: a borrowed set its context has left is taken over.
        h->borrowed = false;
        return c;
    }
    SSL_CERT_SET* copy = ssl_cert_dup(c);
    if (copy == nullptr) return nullptr;
    // This gives up the holder's reference to the shared set, and must follow the duplication that
    // reads from it.
    ssl_cert_release(c);
    h->set = copy;
    h->borrowed = false;
    return copy;
}

// Shares a set without copying it. The receiver's previous set is not released here, so it must
// hold none. The lender's own flag is not touched: ssl_cert_own looks for other users on that side
// when the flag is set, so it is up to the caller to maintain it.
void ssl_cert_lend(ssl_cert_holder* to, ssl_cert_holder* from) {
    int now = 0;
    CRYPTO_locked_add(&from->set->references, 1, &now, from->set->lock);
    to->set = from->set;
    to->borrowed = true;
    to->lender = false;
}

// Gives the list only when it has entries and the connection holds the set as its own. With a
// borrowed set the result is null, even if that set has custom extensions.
TLS_CUSTOM_EXT_LIST* ssl_cert_custom_exts(const SSL* s) {
    SSL_CERT_SET* c = s->cert.set;
    return c != nullptr && c->custext.meths_count > 0 && !s->cert.borrowed ? &c->custext : nullptr;
}

void ssl_cert_drop(ssl_cert_holder* h) {
    ssl_cert_release(h->set);
    h->set = nullptr;
    h->borrowed = false;
}

void ssl_cert_release(SSL_CERT_SET* c) {
    if (c == nullptr) return;
    int now = 0;
    CRYPTO_locked_add(&c->references, -1, &now, c->lock);
    // Only the holder that brings the count to 0 goes on to free the members. The lock is part of
    // the set and guards the count, so it is destroyed near the end, just before the memory.
    if (now > 0) return;
    EVP_PKEY_release(c->dh_tmp);
    ssl_cert_clear_slots(c);
    VARL_free(c->conf_sigalgs);
    VARL_free(c->client_sigalgs);
    VARL_free(c->ctype);
    X509_STORE_release(c->verify_store);
    X509_STORE_release(c->chain_store);
    custom_exts_release(&c->custext);
    VARL_free(c->psk_identity_hint);
    CRYPTO_lock_destroy(c->lock);
    VARL_free(c);
}

void ssl_cert_set_cert_callback(SSL_CERT_SET* c, SSL_CERT_CALLBACK cb, void* arg) {
    c->cert_cb = cb;
    c->cert_cb_arg = arg;
}

// ---- the current slot and the slot table ----

int ssl_cert_make_current(ssl_cert_holder* h, size_t idx) {
    // Choosing the slot that is already current succeeds without ssl_cert_own, which spares a
    // connection on a borrowed set a needless copy. The index is not checked here and must be
    // below SSL_CERT_SLOTS.
    if (h->set->key == &h->set->pkeys[idx]) return 1;
    SSL_CERT_SET* c = ssl_cert_own(h);
    if (c == nullptr) return 0;
    c->key = &c->pkeys[idx];
    return 1;
}

int ssl_cert_select_by_cert(ssl_cert_holder* h, X509* x) {
    if (x == nullptr) return 0;
    const SSL_CERT_SET* c = h->set;
    // The same object is looked for first, over all slots, and only then an equal certificate.
    // This way an exact match in a later slot beats an equal one in an earlier slot, and the full
    // comparison is often avoided. Slots without a private key are passed over in both rounds.
    for (size_t i = 0; i < SSL_CERT_SLOTS; i++)
        if (c->pkeys[i].x509 == x && c->pkeys[i].privatekey != nullptr) return ssl_cert_make_current(h, i);
    for (size_t i = 0; i < SSL_CERT_SLOTS; i++) {
        const SSL_CERT_SLOT& slot = c->pkeys[i];
        if (slot.x509 != nullptr && slot.privatekey != nullptr && X509_compare(slot.x509, x) == 0)
            return ssl_cert_make_current(h, i);
    }
    return 0;
}

// Mode 1 moves to the first usable slot and mode 2 to the next one after the current. From slot 3,
// mode 2 starts looking at slot 4; from the last slot, 8, it starts at 9 and finds nothing. There
// is no wrap-around, and a result of 0 leaves the current slot unchanged, so a caller can loop
// until 0.
int ssl_cert_step_current(ssl_cert_holder* h, long mode) {
    const SSL_CERT_SET* c = h->set;
    size_t i;
    if (mode == 1) i = 0;
    else if (mode == 2) i = static_cast<size_t>(c->key - c->pkeys) + 1;
    else return 0;
    for (; i < SSL_CERT_SLOTS; i++) {
        if (c->pkeys[i].x509 != nullptr && c->pkeys[i].privatekey != nullptr) return ssl_cert_make_current(h, i);
    }
    return 0;
}

int ssl_cert_slot_by_nid(int nid, size_t* pidx) {
    for (size_t i = 0; i < SSL_CERT_SLOTS; i++)
        if (kSlotInfo[i].nid == nid) {
            *pidx = i;
            return 1;
        }
    return 0;
}

const SSL_CERT_SLOT_INFO* ssl_cert_slot_by_key(const EVP_PKEY* pk, size_t* pidx) {
    if (pk == nullptr) return nullptr;
    // The key's own type name first: one string compare per slot instead
    // of two name-map look-ups (the slots' algorithms share no name).
    if (const char* type = EVP_PKEY_type_name_of(pk); type != nullptr) {
        for (size_t i = 0; i < SSL_CERT_SLOTS; i++) {
            if (VARNEL_compare_nocase(type, kSlotTypeName[i]) == 0) {
                if (pidx != nullptr) *pidx = i;
                return &kSlotInfo[i];
            }
        }
    }
    // Reached when the key has no type name or one that differs from the table's. Here the key is
    // asked whether it answers to the short or long name of each slot's algorithm, which also
    // covers aliases.
    for (size_t i = 0; i < SSL_CERT_SLOTS; i++) {
        const int nid = kSlotInfo[i].nid;
        const char* sn = OBJ_nid2sn(nid);
        const char* ln = OBJ_nid2ln(nid);
        if ((sn != nullptr && EVP_PKEY_has_type_name(pk, sn)) || (ln != nullptr && EVP_PKEY_has_type_name(pk, ln))) {
            if (pidx != nullptr) *pidx = i;
            return &kSlotInfo[i];
        }
    }
    return nullptr;
}

const SSL_CERT_SLOT_INFO* ssl_cert_slot_info(size_t idx) { return idx < SSL_CERT_SLOTS ? &kSlotInfo[idx] : nullptr; }

// ---- chains of the current slot ----

int ssl_cert_set0_chain(SSL* s, SSL_CTX* ctx, VARNEL_PTR_STACK* chain) {
    if (!chain_certs_pass(s, ctx, chain)) return 0;
    SSL_CERT_SET* c = ssl_cert_own(holder_of(s, ctx));
    if (c == nullptr) return 0;
    SSL_CERT_SLOT* cpk = c->key;
    release_certs(cpk->chain);
    cpk->chain = chain;
    return 1;
}

int ssl_cert_set1_chain(SSL* s, SSL_CTX* ctx, VARNEL_PTR_STACK* chain) {
    if (chain == nullptr) return ssl_cert_set0_chain(s, ctx, nullptr);
    // The copy holds its own references, so the caller keeps its chain whatever the outcome.
    // Because set0 takes nothing on failure, the copy must be released here.
    VARNEL_PTR_STACK* dchain = X509_chain_copy_refs(chain);
    if (dchain == nullptr) return 0;
    if (!ssl_cert_set0_chain(s, ctx, dchain)) {
        release_certs(dchain);
        return 0;
    }
    return 1;
}

// The caller's reference passes to the chain when the result is 1, and stays with the caller
// otherwise.
int ssl_cert_add0_chain_cert(SSL* s, SSL_CTX* ctx, X509* x) {
    const int r = ssl_security_cert(s, ctx, x, 0, 0);
    if (r != 1) {
        VARL_RAISE(ERR_LIB_SSL, r);
        return 0;
    }
    SSL_CERT_SET* c = ssl_cert_own(holder_of(s, ctx));
    if (c == nullptr) return 0;
    SSL_CERT_SLOT* cpk = c->key;
    if (cpk->chain == nullptr && (cpk->chain = VARNEL_sk_create(nullptr)) == nullptr) return 0;
    return VARNEL_sk_append(cpk->chain, x) > 0 ? 1 : 0;
}

int ssl_cert_add1_chain_cert(SSL* s, SSL_CTX* ctx, X509* x) {
    if (!ssl_cert_add0_chain_cert(s, ctx, x)) return 0;
    // The reference is added after the append has succeeded, so a failure has nothing to undo. The
    // caller's own reference keeps x alive in between.
    X509_add_ref(x);
    return 1;
}

// Builds the current slot's extra chain by running a verification of its certificate and keeping
// the path found. Returns 1 when that path verified, 2 when it did not but
// SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR was given, and 0 on failure, in which case the slot keeps its
// old chain.
int ssl_build_cert_chain(SSL* s, SSL_CTX* ctx, int flags) {
    SSL_CERT_SET* c = ssl_cert_own(holder_of(s, ctx));
    if (c == nullptr) return 0;
    SSL_CERT_SLOT* cpk = c->key;
    SSL_CTX* real_ctx = s != nullptr ? s->ctx : ctx;
    if (cpk->x509 == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CERTIFICATE_SET);
        return 0;
    }
    // Declared before the first jump to done, as C++ does not let a goto skip an initialisation,
    // and null so that the clean-up can tell what was created.
    X509_STORE* chain_store = nullptr;
    X509_STORE_CTX* xs_ctx = nullptr;
    VARNEL_PTR_STACK* untrusted = nullptr;
    VARNEL_PTR_STACK* chain = nullptr;
    int rv = 0;
    if (flags & SSL_BUILD_CHAIN_FLAG_CHECK) {
        // In check mode a temporary store holds just the slot's certificate and its present chain,
        // so the result is a reordered or trimmed form of what is already configured and nothing
        // is drawn from the normal stores.
        chain_store = X509_STORE_new();
        if (chain_store == nullptr) goto done;
        for (int i = 0; i < VARNEL_sk_count(cpk->chain); i++)
            if (!X509_STORE_add_cert(chain_store, static_cast<X509*>(VARNEL_sk_value(cpk->chain, i)))) goto done;
        if (!X509_STORE_add_cert(chain_store, cpk->x509)) goto done;
    } else {
        chain_store = c->chain_store != nullptr ? c->chain_store : real_ctx->cert_store;
        // The existing chain may help to fill gaps in the path, but does not count as a trust
        // anchor.
        if (flags & SSL_BUILD_CHAIN_FLAG_UNTRUSTED) untrusted = cpk->chain;
    }
    xs_ctx = X509_STORE_CTX_new_ex(real_ctx->libctx, real_ctx->propq);
    if (xs_ctx == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (!X509_STORE_CTX_init(xs_ctx, chain_store, cpk->x509, untrusted)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_X509_LIB);
        goto done;
    }
    X509_STORE_CTX_add_flags(xs_ctx, c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS);
    if (X509_verify_cert(xs_ctx) <= 0) {
        if (!(flags & SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR)) {
            VARL_RAISE_DATA(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED, "Verify error:%s",
                            X509_verify_error_text(X509_STORE_CTX_last_error(xs_ctx)));
            goto done;
        }
        if (flags & SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR) ERR_empty_queue();
        rv = 2;
    } else {
        rv = 1;
    }
    chain = X509_STORE_CTX_get1_built_chain(xs_ctx);
    if (chain == nullptr) chain = VARNEL_sk_create(nullptr);
    if (chain == nullptr) {
        rv = 0;
        goto done;
    }
    // The built path starts with the slot's own certificate, which the slot already holds in x509.
    // It is dropped so that the chain lists issuers only.
    X509_release(static_cast<X509*>(VARNEL_sk_shift(chain)));
    // For a path of leaf, intermediate and root, the leaf is gone by now and this removes the
    // root, which leaves the intermediate. If the last certificate is not self-signed, as in a
    // partial path, it stays.
    if ((flags & SSL_BUILD_CHAIN_FLAG_NO_ROOT) && VARNEL_sk_count(chain) > 0) {
        X509* last = static_cast<X509*>(VARNEL_sk_value(chain, VARNEL_sk_count(chain) - 1));
        if (X509_cached_ext_flags(last) & kSelfSignedFlag) X509_release(static_cast<X509*>(VARNEL_sk_pop(chain)));
    }
    for (int i = 0; i < VARNEL_sk_count(chain); i++) {
        const int r = ssl_security_cert(s, ctx, static_cast<X509*>(VARNEL_sk_value(chain, i)), 0, 0);
        if (r != 1) {
            VARL_RAISE(ERR_LIB_SSL, r);
            release_certs(chain);
            rv = 0;
            goto done;
        }
    }
    // The old chain is released only after the new one has passed all checks. It also had to last
    // until here because it may have served as the untrusted list.
    release_certs(cpk->chain);
    cpk->chain = chain;
done:
    // Only the check mode created a store of its own; in the other mode the pointer is borrowed
    // from the set or the context.
    if (flags & SSL_BUILD_CHAIN_FLAG_CHECK) X509_STORE_release(chain_store);
    X509_STORE_CTX_release(xs_ctx);
    return rv;
}

// ---- stores ----

int ssl_cert_set_store(SSL_CERT_SET* c, X509_STORE* store, int chain, int ref) {
    X509_STORE** pstore = chain ? &c->chain_store : &c->verify_store;
    X509_STORE_release(*pstore);
    *pstore = store;
    if (ref && store != nullptr) X509_STORE_add_ref(store);
    return 1;
}

int ssl_cert_get_store(const SSL_CERT_SET* c, X509_STORE** pstore, int chain) {
    *pstore = chain ? c->chain_store : c->verify_store;
    return 1;
}

// ---- security ----

int ssl_run_security_callback(const SSL* s, int op, int bits, int nid, void* other) {
    return tamzel::call(s->cert->sec_cb, s, static_cast<const SSL_CTX*>(nullptr), op, bits, nid, other,
                        s->cert->sec_ex);
}

int ssl_ctx_run_security_callback(const SSL_CTX* ctx, int op, int bits, int nid, void* other) {
    return tamzel::call(ctx->cert->sec_cb, static_cast<const SSL*>(nullptr), ctx, op, bits, nid, other,
                        ctx->cert->sec_ex);
}

// The context is used when one is given, otherwise the connection, so one of them must be
// non-null. A level of 7 is reported as 5 and gives 256 bits.
int ssl_security_level_bits(const SSL* s, const SSL_CTX* ctx, int* levelp) {
    const int level = clamp_level(ctx != nullptr ? ctx->cert->sec_level : s->cert->sec_level);
    if (levelp != nullptr) *levelp = level;
    return kLevelBits[level];
}

// Decides whether a choice is allowed, with 1 for yes. The meaning of the arguments depends on op:
// for ciphers, other is the SSL_CIPHER; for the protocol version, nid carries the version number
// and s must be set; anything without a case of its own is judged by bits alone.
int ssl_default_security_callback(const SSL* s, const SSL_CTX* ctx, int op, int bits, int nid, void* other, void*) {
    const int raw = ctx != nullptr ? ctx->cert->sec_level : s->cert->sec_level;
    if (raw <= 0) {
        // Level 0: only temporary DH keys below 80 bits are refused.
        return !(op == SSL_SECOP_TMP_DH && bits < 80);
    }
    const int level = clamp_level(raw);
    const int minbits = kLevelBits[level];
    switch (op) {
        case SSL_SECOP_CIPHER_SUPPORTED:
        case SSL_SECOP_CIPHER_SHARED:
        case SSL_SECOP_CIPHER_CHECK: {
            const auto* c = static_cast<const SSL_CIPHER*>(other);
            if (bits < minbits) return 0;
            if (c->auth_mask & SSL_aNULL) return 0;
            if (c->mac_mask & SSL_MAC_MD5) return 0;
            // The limit of 160 falls between levels 3 and 4 (128 and 192 bits), so SHA-1 MACs are
            // refused from level 4 on.
            if (minbits > 160 && (c->mac_mask & SSL_MAC_SHA1)) return 0;
            if (level >= 2 && c->enc_mask == SSL_ENC_RC4) return 0;
            // From level 3 a cipher needs an ephemeral key exchange. Suites that start at TLS 1.3
            // (0x0304) are exempt, since that version negotiates the key exchange apart from the
            // suite.
            if (level >= 3 && c->tls_low != 0x0304 && !(c->kx_mask & (SSL_kDHE | SSL_kECDHE | SSL_kECDHEPSK | SSL_kDHEPSK)))
                return 0;
            return 1;
        }
        case kSecopVersion: {
            // TLS version numbers rise with each version, so "at most" means "this or older":
            // level 2 refuses SSL 3.0, level 3 also TLS 1.0, level 4 also TLS 1.1. DTLS numbers
            // fall instead, from 0xFEFF for 1.0 to 0xFEFD for 1.2, which is why the other branch
            // compares the opposite way.
            if ((s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0) {
                if (nid <= 0x0300 && level >= 2) return 0;
                if (nid <= 0x0301 && level >= 3) return 0;
                if (nid <= 0x0302 && level >= 4) return 0;
            } else {
                // DTLS 1.0 (0xFEFF) and the pre-standard 0x0100.
                if ((nid == 0x0100 || nid > 0xFEFD) && level >= 4) return 0;
            }
            return 1;
        }
        case kSecopCompression: return level < 2;
        case SSL_SECOP_TICKET: return level < 3;
        // A choice worth 112 bits passes at level 2, which asks for 112, and fails at level 3,
        // which asks for 128.
        default: return bits >= minbits;
    }
}

// ---- verifying the peer's chain ----

int SSL_verify_ctx_ex_index(void) {
    if (!CRYPTO_once(&verify_index->once, register_verify_index)) return -1;
    return verify_index->index;
}

int ssl_verify_cert_chain(SSL* s, VARNEL_PTR_STACK* sk) { return verify_chain(s, sk, false); }

int ssl_verify_received_chain(SSL* s, VARNEL_PTR_STACK* sk) { return verify_chain(s, sk, true); }

}  // extern "C"

namespace {

// The peer's list verified; with received, a list the connection decoded
// from the handshake and holds alone, whose CA keys can be given back.
int verify_chain(SSL* s, VARNEL_PTR_STACK* sk, bool received) {
    // An empty list counts as not verified, and leaves verify_result and verified_chain as they
    // were.
    if (sk == nullptr || VARNEL_sk_count(sk) == 0) return 0;
    X509_STORE* verify_store = s->cert->verify_store != nullptr ? s->cert->verify_store : s->ctx->cert_store;
    X509_STORE_CTX* ctx = X509_STORE_CTX_new_ex(s->ctx->libctx, s->ctx->propq);
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Both are set before the first jump to end: a set-up failure then returns 0 and gives
    // forget_keys an empty mask. The block further down confines its own variables for the same
    // reason, as a goto may not enter their scope past their initialisation.
    int i = 0;
    uint64_t decoded_here = 0;
    // The first entry is the certificate to verify. The whole list is passed as untrusted material
    // for building the path.
    if (!X509_STORE_CTX_init(ctx, verify_store, static_cast<X509*>(VARNEL_sk_value(sk, 0)), sk)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_X509_LIB);
        goto end;
    }
    {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_verify_param(ctx);
        X509_VERIFY_PARAM_set_security_level(param, s->cert->sec_level);
        X509_STORE_CTX_add_flags(ctx, s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS);
        const int idx = SSL_verify_ctx_ex_index();
        // Attaches the connection to the verification so that callbacks can find it through
        // SSL_verify_ctx_ex_index. It has to be in place before any callback runs, and
        // verification does not start without it.
        if (idx < 0 || !X509_STORE_CTX_ex_data_set(ctx, idx, s)) goto end;
        if (s->dane.trecs != nullptr && VARNEL_sk_count(s->dane.trecs) > 0) X509_STORE_CTX_use_dane(ctx, &s->dane);
        // A server verifies a client and a client a server (RFC 5280 EKU).
        X509_STORE_CTX_set_default(ctx, s->server ? "ssl_client" : "ssl_server");
        // Applied after the security level and the purpose defaults, so that the connection's own
        // parameters are laid over them.
        X509_VERIFY_PARAM_set1(param, s->param);
        if (s->verify_callback != nullptr)
            X509_STORE_CTX_use_verify_cb(ctx, reinterpret_cast<X509_STORE_CTX_verify_cb_func>(s->verify_callback));
        if (s->ctx->app_verify_callback != nullptr) {
            using AppVerify = int (*)(X509_STORE_CTX*, void*);
            // The application's callback replaces the built-in verification entirely, and its
            // result is returned unchanged. No keys are recorded on this path, so none are given
            // back.
            i = tamzel::call(reinterpret_cast<AppVerify>(s->ctx->app_verify_callback), ctx, s->ctx->app_verify_arg);
        } else {
            // The pending keys must be noted before X509_verify_cert, which decodes them;
            // afterwards they could not be told from keys that were decoded earlier. The step is
            // limited to lists the connection holds alone and to runs with the library's own
            // steps, where no outside code could have kept a pointer to a key.
            if (received && x509_store_ctx_own_steps(ctx)) decoded_here = pending_ca_keys(sk);
            i = X509_verify_cert(ctx);
            // An internal error, reported as a negative value, counts as a failed verification for
            // the caller.
            if (i < 0) i = 0;
        }
        // Recorded for success and failure alike. The chain from an earlier verification is
        // dropped too, so that the result and the chain describe the same run.
        s->verify_result = X509_STORE_CTX_last_error(ctx);
        release_certs(s->verified_chain);
        s->verified_chain = nullptr;
        if (X509_STORE_CTX_get0_built_chain(ctx) != nullptr) {
            s->verified_chain = X509_STORE_CTX_get1_built_chain(ctx);
            if (s->verified_chain == nullptr) {
                VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
                i = 0;
            }
        }
        X509_VERIFY_PARAM_take_peer_name(s->param, param);
    }
end:
    X509_STORE_CTX_release(ctx);
    // Follows the release of the verification context, which worked with these certificates and
    // their keys.
    forget_keys(sk, decoded_here);
    return i;
}

}  // namespace

extern "C" {

// ---- certificate-authority names ----

int ssl_ca_name_cmp(const X509_NAME* a, const X509_NAME* b) {
    // Names are compared by their DER encoding. The shorter encoding sorts first, and equal
    // lengths are decided byte by byte. An encoding failure gives -2, which a length difference
    // can give as well (40 against 42 bytes), so zero for "equal" is the result to test for.
    // Starting from null lets both frees run on every path.
    unsigned char* da = nullptr;
    unsigned char* db = nullptr;
    const int la = X509_NAME_to_der(a, &da);
    const int lb = X509_NAME_to_der(b, &db);
    int r;
    if (la < 0 || lb < 0) r = -2;
    else if (la != lb) r = la - lb;
    else r = la == 0 ? 0 : std::memcmp(da, db, static_cast<size_t>(la));
    VARL_free(da);
    VARL_free(db);
    return r;
}

int ssl_ca_name_ptr_cmp(const X509_NAME* const* a, const X509_NAME* const* b) { return ssl_ca_name_cmp(*a, *b); }

unsigned long ssl_ca_name_hash(const X509_NAME* a) { return X509_NAME_dir_hash(a, nullptr, nullptr, nullptr); }

int ssl_add_ca_name_of_cert(VARNEL_PTR_STACK** list, const X509* x) {
    if (x == nullptr) return 0;
    // A missing list is created on first use and stays in place, empty, if a later step fails. The
    // name is copied, so x need not outlive the list, and duplicates are not filtered here.
    if (*list == nullptr && (*list = VARNEL_sk_create(nullptr)) == nullptr) return 0;
    X509_NAME* name = X509_NAME_clone(X509_get0_subject(x));
    if (name == nullptr) return 0;
    if (!VARNEL_sk_append(*list, name)) {
        X509_NAME_release(name);
        return 0;
    }
    return 1;
}

VARNEL_PTR_STACK* ssl_dup_name_stack(const VARNEL_PTR_STACK* names) {
    VARNEL_PTR_STACK* ret = VARNEL_sk_deep_copy(
        names, [](const void* n) -> void* { return X509_NAME_clone(static_cast<const X509_NAME*>(n)); },
        [](void* n) { X509_NAME_release(static_cast<X509_NAME*>(n)); });
    if (ret == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    return ret;
}

VARNEL_PTR_STACK* SSL_dup_CA_list(const VARNEL_PTR_STACK* list) { return ssl_dup_name_stack(list); }

const VARNEL_PTR_STACK* SSL_CTX_get0_ca_names(const SSL_CTX* ctx) { return ctx->ca_names; }
const VARNEL_PTR_STACK* SSL_get0_ca_names(const SSL* s) {
    // Only a null list falls back to the context's. A connection that has an empty list of its own
    // hides the context's names.
    return s->ca_names != nullptr ? s->ca_names : s->ctx->ca_names;
}
VARNEL_PTR_STACK* SSL_CTX_get_client_ca_names(const SSL_CTX* ctx) { return ctx->client_ca_names; }
const VARNEL_PTR_STACK* SSL_get0_peer_ca_names(const SSL* s) { return s->s3.peer_ca_names; }
VARNEL_PTR_STACK* SSL_get_client_ca_names(const SSL* s) {
    // On a client these are the names the server sent; on a server they are the names it is
    // configured with, its own before the context's.
    if (!s->server) return s->s3.peer_ca_names;
    return s->client_ca_names != nullptr ? s->client_ca_names : s->ctx->client_ca_names;
}

// Like the three setters below, this takes ownership of the list, so the caller must not release
// it afterwards.
void SSL_CTX_set0_ca_names(SSL_CTX* ctx, VARNEL_PTR_STACK* list) { replace_names(&ctx->ca_names, list); }
void SSL_set0_ca_names(SSL* s, VARNEL_PTR_STACK* list) { replace_names(&s->ca_names, list); }
void SSL_CTX_set_client_ca_names(SSL_CTX* ctx, VARNEL_PTR_STACK* list) { replace_names(&ctx->client_ca_names, list); }
void SSL_set_client_ca_names(SSL* s, VARNEL_PTR_STACK* list) { replace_names(&s->client_ca_names, list); }
int SSL_CTX_add_ca_name_cert(SSL_CTX* ctx, const X509* x) { return ssl_add_ca_name_of_cert(&ctx->ca_names, x); }
// The first name added starts a new list for the connection without copying the context's names,
// so from then on SSL_get0_ca_names returns the connection's list alone.
int SSL_add_ca_name_cert(SSL* s, const X509* x) { return ssl_add_ca_name_of_cert(&s->ca_names, x); }
int SSL_CTX_add_client_ca_cert(SSL_CTX* ctx, const X509* x) {
    return ssl_add_ca_name_of_cert(&ctx->client_ca_names, x);
}
int SSL_add_client_ca_cert(SSL* s, const X509* x) { return ssl_add_ca_name_of_cert(&s->client_ca_names, x); }

}  // extern "C"

// ---- CA names from files, directories and stores ----

namespace {

// Appends a copy of x's subject unless an equal name is there already.
bool add_distinct_subject(VARNEL_PTR_STACK* list, X509* x) {
    X509_NAME* name = X509_NAME_clone(X509_get0_subject(x));
    if (name == nullptr) return false;
    // A duplicate counts as success, with the copy released. The search is linear, so loading many
    // names costs a comparison with each one already listed.
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        if (ssl_ca_name_cmp(static_cast<const X509_NAME*>(VARNEL_sk_value(list, i)), name) == 0) {
            X509_NAME_release(name);
            return true;
        }
    if (!VARNEL_sk_append(list, name)) {
        X509_NAME_release(name);
        return false;
    }
    return true;
}

// Every PEM certificate of the file: its subject into the list. The end
// of the file (a failed read after at least one attempt) is success.
int add_file_subjects(VARNEL_PTR_STACK* list, const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                      int* count) {
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) return 0;
    int ok = 1;
    for (;;) {
        // A fresh object is made for each read so that the certificate is decoded with the given
        // library context and property query.
        X509* x = X509_create_ex(libctx, propq);
        if (x == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            ok = 0;
            break;
        }
        if (PEM_read_bio_cert(in, &x, nullptr, nullptr) == nullptr) {
            X509_release(x);
            break;
        }
        // Counts certificates read, not names added: two certificates with one subject make the
        // count 2 and the list one longer. The caller uses it to tell a file without certificates
        // from one whose names were all known.
        ++*count;
        const bool added = add_distinct_subject(list, x);
        X509_release(x);
        if (!added) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            ok = 0;
            break;
        }
    }
    BIO_release(in);
    return ok;
}

// Adds the subjects of the certificates a store URI yields. A name entry is opened as a URI of its
// own while depth lasts: with 1, the entries of a directory are read, but names found inside those
// are ignored.
int add_uri_subjects(VARNEL_PTR_STACK* list, const char* uri, int depth) {
    VARL_STORE_HANDLE* ctx = VARL_STORE_open_ex(uri, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ctx == nullptr) return 0;
    int ok = 1;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(ctx)) {
        const int kind = VARL_STORE_INFO_get_kind(info);
        if (kind == VARL_STORE_INFO_NAME) {
            if (depth > 0) ok = add_uri_subjects(list, VARL_STORE_INFO_view_NAME(info), depth - 1);
        } else if (kind == VARL_STORE_INFO_CERT) {
            if (!add_distinct_subject(list, VARL_STORE_INFO_view_CERT(info))) ok = 0;
        }
        // Released after use because the name and certificate taken from info are only views into
        // it.
        VARL_STORE_INFO_release(info);
        if (!ok) break;
    }
    VARL_STORE_dispose(ctx);
    // Clears the whole queue on success and failure alike, including errors from before the call,
    // so the return value is what tells the caller about a failure.
    ERR_empty_queue();
    return ok;
}

}  // namespace

extern "C" {

VARNEL_PTR_STACK* SSL_load_client_CA_file_ex(const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    VARNEL_PTR_STACK* list = VARNEL_sk_create(nullptr);
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    int count = 0;
    if (!add_file_subjects(list, file, libctx, propq, &count) || count == 0) {
        // No certificate at all: the read error stays on the queue.
        release_names(list);
        return nullptr;
    }
    // Reading runs until a read fails, so even a good file leaves an error behind, which is
    // removed here.
    ERR_empty_queue();
    return list;
}

VARNEL_PTR_STACK* SSL_load_client_CA_file(const char* file) { return SSL_load_client_CA_file_ex(file, nullptr, nullptr); }

// Unlike SSL_load_client_CA_file_ex, a file that opens but holds no certificate is a success here.
// On failure, names added before the error stay in the caller's stack.
int SSL_add_file_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* file) {
    int count = 0;
    if (!add_file_subjects(stack, file, nullptr, nullptr, &count)) return 0;
    ERR_empty_queue();
    return 1;
}

// This system lists no directories: the listing ends at once with EINVAL.
int SSL_add_dir_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char* dir) {
    VARL_RAISE_DATA(ERR_LIB_SYS, 22, "calling VARNEL_dir_read(%s)", dir != nullptr ? dir : "");
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SYS_LIB);
    return 0;
}

int SSL_add_store_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* uri) {
    return add_uri_subjects(stack, uri, 1);
}

}  // extern "C"
