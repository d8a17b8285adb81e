// SRP verifiers (v = g^x mod N) in binary and text form, the SRP base64
// form of the text fields (digit-first alphabet, no padding), and the store
// of user verifiers read from a verifier file.
#include <string.h>

#include "crypto/srp/srp_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/rand.h"
#include "varnel/srp.h"
#include "varnel/stack.h"
#include "varnel/txt_db.h"

namespace {

using tamzel::srp::kShaLen;
using tamzel::srp::Sha1;

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
// Limits the decoded bytes. An 8192-bit prime takes 1024 bytes, well inside it.
constexpr size_t kMaxField = 2500;
constexpr size_t kSaltLen = 20;
constexpr char kDefaultGroup[] = "8192";

// Inverse of kAlphabet, so the two must change together: '0' is 0, 'A' is 10, 'a' is 36, '.' is
// 62. Anything else gives -1, including '=' and a newline, so text with a trailing newline does
// not decode.
int digit_of(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    if (c == '.') return 62;
    if (c == '/') return 63;
    return -1;
}

// Owns both the text and the number. The pointers that cached_number hands out stay valid until
// SRP_store_free.
struct CacheEntry {
    char* b64;
    BIGNUM* bn;
};

// One "I" row while a file is being loaded. id is owned; g and N are borrowed from the store's
// cache, which is why group_row_free leaves them alone.
struct GroupRow {
    char* id;
    const BIGNUM* g;
    const BIGNUM* N;
};

void group_row_free(GroupRow* r) {
    if (r == nullptr) return;
    VARL_free(r->id);
    VARL_free(r);
}

}  // namespace

// default_g and default_N are borrowed, from the cache or the static group table, and are set by a
// load when there is a seed_key. They supply the group of made-up records.
struct SRP_verifier_store_st {
    VARNEL_PTR_STACK* users;       // of SRP_USER_RECORD
    VARNEL_PTR_STACK* group_cache; // of CacheEntry
    char* seed_key;
    const BIGNUM* default_g;
    const BIGNUM* default_N;
};

namespace tamzel::srp {

// Encodes `size` bytes into `out` (room for 4 * ceil(size / 3) + 1).
int srp_base64_encode(char* out, const unsigned char* in, size_t size) {
    // Zero bytes go in front, not behind, to reach a multiple of three. For 20 bytes lead is 1: 21
    // bytes give 28 characters, one is dropped, and 27 remain. A single byte gives two characters.
    const size_t lead = size % 3 == 0 ? 0 : 3 - size % 3;
    char* p = out;
    unsigned long acc = 0;
    int have = 0;
    // Collects three bytes into 24 bits, then writes them as four 6-bit digits, highest first.
    // Thanks to the leading zeros no partial group is left at the end.
    auto push = [&](unsigned char b) {
        acc = (acc << 8) | b;
        if (++have == 3) {
            for (int s = 18; s >= 0; s -= 6) *p++ = kAlphabet[(acc >> s) & 63];
            acc = 0;
            have = 0;
        }
    };
    for (size_t i = 0; i < lead; ++i) push(0);
    for (size_t i = 0; i < size; ++i) push(in[i]);
    *p = '\0';
    // The characters standing only for the leading zeros are dropped.
    if (lead != 0) memmove(out, out + lead, strlen(out + lead) + 1);
    return 1;
}

// The byte count, or -1.
int srp_base64_decode(unsigned char* out, size_t size, const char* in) {
    while (*in == ' ' || *in == '\t' || *in == '\n') ++in;
    const size_t n = strlen(in);
    // The number of zero digits to put in front. For 27 characters pad is 1, giving 28 digits and
    // 21 bytes, of which one is dropped to leave 20.
    const size_t pad = (4 - n % 4) % 4;
    // A remainder of one character would need three zero digits; its 6 bits cannot hold a byte, so
    // no encoding has that length. The size test counts the padding bytes too, as they are written
    // to out before being dropped.
    if (pad == 3 || size < ((n + pad) / 4) * 3) return -1;
    size_t o = 0;
    unsigned long acc = 0;
    int have = 0;
    for (size_t i = 0; i < n + pad; ++i) {
        // The first pad positions read as digit 0, and the text is then read shifted by pad.
        const int d = i < pad ? 0 : digit_of(static_cast<unsigned char>(in[i - pad]));
        if (d < 0) return -1;
        acc = (acc << 6) | static_cast<unsigned long>(d);
        if (++have == 4) {
            out[o++] = static_cast<unsigned char>(acc >> 16);
            out[o++] = static_cast<unsigned char>(acc >> 8);
            out[o++] = static_cast<unsigned char>(acc);
            acc = 0;
            have = 0;
        }
    }
    // Empty text ends here with o = 0 and pad = 0, so it is an error and not a zero-length result.
    if (o <= pad) return -1;
    memmove(out, out + pad, o - pad);
    return static_cast<int>(o - pad);
}

}  // namespace tamzel::srp

namespace {

using tamzel::srp::srp_base64_decode;
using tamzel::srp::srp_base64_encode;

// Null for null text, bad text or a failed allocation, without telling them apart. The caller owns
// the number. The whole buffer is cleared, as the text may be a verifier.
BIGNUM* decode_number(const char* text) {
    auto* buf = static_cast<unsigned char*>(VARL_malloc(kMaxField));
    if (buf == nullptr) return nullptr;
    const int n = text != nullptr ? srp_base64_decode(buf, kMaxField, text) : -1;
    BIGNUM* bn = n > 0 ? BN_from_bytes_be(buf, n, nullptr) : nullptr;
    VARL_clear_free(buf, kMaxField);
    return bn;
}

// The text of a number's minimal big-endian bytes in a new buffer.
char* encode_number(const BIGNUM* bn) {
    const int len = (BN_bit_length(bn) + 7) / 8;
    auto* bytes = static_cast<unsigned char*>(VARL_malloc(len > 0 ? static_cast<size_t>(len) : 1));
    // Rounds up to whole groups plus the terminator: for 20 bytes, 4 * 7 + 1 = 29. The encoder
    // needs the full size, because it writes the padding characters before dropping them.
    const size_t room = 4 * ((static_cast<size_t>(len) + 2) / 3) + 1;
    auto* text = static_cast<char*>(VARL_malloc(room));
    if (bytes == nullptr || text == nullptr || BN_to_bytes_be(bn, bytes) != len ||
        !srp_base64_encode(text, bytes, static_cast<size_t>(len))) {
        VARL_free(bytes);
        VARL_free(text);
        return nullptr;
    }
    VARL_clear_free(bytes, len > 0 ? static_cast<size_t>(len) : 1);
    return text;
}

// Looks up by text, not by value, so repeated use of one prime in a file shares a single number.
// The result belongs to the cache and must not be freed by the caller.
const BIGNUM* cached_number(SRP_VERIFIER_STORE* vb, const char* text) {
    for (int i = 0; i < VARNEL_sk_count(vb->group_cache); ++i) {
        auto* e = static_cast<CacheEntry*>(VARNEL_sk_value(vb->group_cache, i));
        if (strcmp(e->b64, text) == 0) return e->bn;
    }
    auto* e = static_cast<CacheEntry*>(VARL_zalloc(sizeof(CacheEntry)));
    if (e == nullptr) return nullptr;
    e->b64 = VARL_strdup(text);
    e->bn = e->b64 != nullptr ? decode_number(text) : nullptr;
    // Until the prepend succeeds the entry belongs to this function, so each failure releases its
    // parts here.
    if (e->bn == nullptr || !VARNEL_sk_prepend(vb->group_cache, e)) {
        BN_destroy(e->bn);
        VARL_free(e->b64);
        VARL_free(e);
        return nullptr;
    }
    return e->bn;
}

// The latest "I" group of that id, else the known group.
bool find_group(VARNEL_PTR_STACK* rows, const char* id, const BIGNUM** g, const BIGNUM** N) {
    // Rows were prepended, so the scan from index 0 meets the latest definition of an id first. A
    // file's group also takes precedence over a built-in one with the same id.
    for (int i = 0; i < VARNEL_sk_count(rows); ++i) {
        auto* r = static_cast<GroupRow*>(VARNEL_sk_value(rows, i));
        if (strcmp(r->id, id) == 0) {
            *g = r->g;
            *N = r->N;
            return true;
        }
    }
    const SRP_GROUP_ROW* k = SRP_known_group_by_id(id);
    if (k == nullptr) return false;
    *g = k->g;
    *N = k->N;
    return true;
}

}  // namespace

extern "C" {

SRP_USER_RECORD* SRP_user_record_new(void) {
    return static_cast<SRP_USER_RECORD*>(VARL_zalloc(sizeof(SRP_USER_RECORD)));
}

// g and N are not released, since a record just borrows them. v is wiped because a password guess
// can be tested against it.
void SRP_user_record_free(SRP_USER_RECORD* user) {
    if (user == nullptr) return;
    BN_destroy(user->s);
    BN_wipe_and_destroy(user->v);
    VARL_free(user->id);
    VARL_free(user->info);
    VARL_free(user);
}

// Stores the pointers alone, so g and N must outlive the record.
void SRP_user_record_set_group(SRP_USER_RECORD* user, const BIGNUM* g, const BIGNUM* N) {
    user->g = g;
    user->N = N;
}

// The strings are copied; a null argument leaves its field as it was. If the second copy fails,
// the first stays in the record for SRP_user_record_free to release.
int SRP_user_record_set_names(SRP_USER_RECORD* user, const char* id, const char* info) {
    if (id != nullptr && (user->id = VARL_strdup(id)) == nullptr) return 0;
    if (info != nullptr && (user->info = VARL_strdup(info)) == nullptr) return 0;
    return 1;
}

// Ownership passes even when 0 is returned: a number that did come through is already stored, so
// the caller frees the record and not the numbers.
int SRP_user_record_take_sv(SRP_USER_RECORD* user, BIGNUM* s, BIGNUM* v) {
    user->s = s;
    user->v = v;
    return s != nullptr && v != nullptr ? 1 : 0;
}

// If *salt is null a random salt is made and handed back; otherwise the caller's is used and kept.
// *salt and *verifier are written on success only, so after a failure the caller has nothing new
// to free.
int SRP_make_verifier_ex(const char* user, const char* pass, BIGNUM** salt, BIGNUM** verifier, const BIGNUM* N,
                         const BIGNUM* g, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (user == nullptr || pass == nullptr || salt == nullptr || verifier == nullptr || N == nullptr || g == nullptr)
        return 0;
    BN_CTX* ctx = BN_CTX_new_ex(libctx);
    if (ctx == nullptr) return 0;
    BIGNUM* s = *salt;
    bool made_salt = false;
    if (s == nullptr) {
        unsigned char buf[kSaltLen];
        if (RAND_bytes_ex(libctx, buf, sizeof buf, 0) == 1) s = BN_from_bytes_be(buf, sizeof buf, nullptr);
        // Remembers who owns s, so that the failure path frees a salt made here and never the
        // caller's.
        made_salt = s != nullptr;
    }
    BIGNUM* x = s != nullptr ? SRP_compute_x_ex(s, user, pass, libctx, propq) : nullptr;
    BIGNUM* v = BN_new();
    bool ok = x != nullptr && v != nullptr;
    if (ok) {
        // x comes from the password, so it is flagged before it is used as the exponent and wiped
        // right after.
        BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
        ok = BN_mod_exp_mont_consttime(v, g, x, N, ctx, nullptr) == 1;
    }
    BN_wipe_and_destroy(x);
    BN_CTX_destroy(ctx);
    if (!ok) {
        BN_wipe_and_destroy(v);
        if (made_salt) BN_destroy(s);
        return 0;
    }
    *salt = s;
    *verifier = v;
    return 1;
}

int SRP_make_verifier(const char* user, const char* pass, BIGNUM** salt, BIGNUM** verifier, const BIGNUM* N,
                      const BIGNUM* g) {
    return SRP_make_verifier_ex(user, pass, salt, verifier, N, g, nullptr, nullptr);
}

// g has two meanings. With N given, both are base64 numbers and the result is "*"; without N, g is
// a group id, null for the default group. The returned string is static; *verifier, and *salt if
// made here, are new buffers for the caller to free.
const char* SRP_make_verifier_text_ex(const char* user, const char* pass, char** salt, char** verifier,
                                      const char* N, const char* g, VARL_LIBRARY_CONTEXT* libctx,
                                      const char* propq) {
    if (user == nullptr || pass == nullptr || salt == nullptr || verifier == nullptr) return nullptr;
    const char* result = nullptr;
    BIGNUM* N_own = nullptr;
    BIGNUM* g_own = nullptr;
    const BIGNUM* Nb = nullptr;
    const BIGNUM* gb = nullptr;
    if (N != nullptr) {
        N_own = decode_number(N);
        g_own = decode_number(g);
        Nb = N_own;
        gb = g_own;
        result = "*";
    } else {
        // An unknown id leaves Nb and gb null, which turns ok false below and ends in a null
        // result.
        const SRP_GROUP_ROW* row = SRP_known_group_by_id(g);
        if (row != nullptr) {
            Nb = row->N;
            gb = row->g;
            result = row->id;
        }
    }
    BIGNUM* s = nullptr;
    BIGNUM* v = nullptr;
    char* vtext = nullptr;
    char* stext = nullptr;
    bool ok = Nb != nullptr && gb != nullptr;
    if (ok && *salt != nullptr) {
        s = decode_number(*salt);
        ok = s != nullptr;
    }
    // s is still null at this point only if the caller gave no salt; SRP_make_verifier_ex then
    // fills it in.
    const bool made_salt = ok && s == nullptr;
    ok = ok && SRP_make_verifier_ex(user, pass, &s, &v, Nb, gb, libctx, propq) == 1;
    ok = ok && (vtext = encode_number(v)) != nullptr;
    if (ok && made_salt) {
        unsigned char sb[kSaltLen];
        // Padded to the full 20 bytes, because a random salt may start with zero bytes that the
        // number form loses. The text is thus always 27 characters; while encoding, 29 of the 40
        // bytes are used at most.
        const int n = BN_to_bytes_be_padded(s, sb, static_cast<int>(kSaltLen));
        stext = static_cast<char*>(VARL_malloc(40));
        ok = n == static_cast<int>(kSaltLen) && stext != nullptr && srp_base64_encode(stext, sb, kSaltLen);
    }
    if (ok) {
        *verifier = vtext;
        if (made_salt) *salt = stext;
    } else {
        // vtext can exist here when the salt text failed after it, and it holds the verifier, so
        // it is cleared before release.
        if (vtext != nullptr) VARL_clear_free(vtext, strlen(vtext) + 1);
        VARL_free(stext);
        result = nullptr;
    }
    // Callers get text alone, so the numbers are released on both paths. N_own and g_own stay null
    // for a built-in group, whose static numbers must not be freed.
    BN_destroy(s);
    BN_wipe_and_destroy(v);
    BN_destroy(N_own);
    BN_destroy(g_own);
    return result;
}

const char* SRP_make_verifier_text(const char* user, const char* pass, char** salt, char** verifier, const char* N,
                                   const char* g) {
    return SRP_make_verifier_text_ex(user, pass, salt, verifier, N, g, nullptr, nullptr);
}

SRP_VERIFIER_STORE* SRP_store_new(const char* seed_key) {
    auto* vb = static_cast<SRP_VERIFIER_STORE*>(VARL_zalloc(sizeof(SRP_VERIFIER_STORE)));
    if (vb == nullptr) return nullptr;
    vb->users = VARNEL_sk_create_empty();
    vb->group_cache = VARNEL_sk_create_empty();
    if (vb->users == nullptr || vb->group_cache == nullptr ||
        (seed_key != nullptr && (vb->seed_key = VARL_strdup(seed_key)) == nullptr)) {
        SRP_store_free(vb);
        return nullptr;
    }
    return vb;
}

// Frees the cache along with the users, so records copied out of the store must not be used for
// their g and N afterwards if their group came from the file.
void SRP_store_free(SRP_VERIFIER_STORE* vb) {
    if (vb == nullptr) return;
    while (VARNEL_sk_count(vb->users) > 0)
        SRP_user_record_free(static_cast<SRP_USER_RECORD*>(VARNEL_sk_pop(vb->users)));
    VARNEL_sk_release(vb->users);
    while (VARNEL_sk_count(vb->group_cache) > 0) {
        auto* e = static_cast<CacheEntry*>(VARNEL_sk_pop(vb->group_cache));
        BN_destroy(e->bn);
        VARL_free(e->b64);
        VARL_free(e);
    }
    VARNEL_sk_release(vb->group_cache);
    VARL_free(vb->seed_key);
    VARL_free(vb);
}

// Six fields a row. f[0] starts with the type; an "I" row has N in f[1], g in f[2] and the group
// id in f[3]; a "V" row has the verifier in f[1], salt in f[2], user in f[3], group id in f[4] and
// info in f[5]. Rows of other types are skipped. After an error, users added before it stay in the
// store.
int SRP_store_load_file(SRP_VERIFIER_STORE* vb, const char* file) {
    constexpr int kFields = 6;
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) return SRP_ERR_OPEN_FILE;
    TXT_DB* db = txt_db_load(in, kFields);
    BIO_release(in);
    if (db == nullptr) return SRP_ERR_VBASE_INCOMPLETE_FILE;
    VARNEL_PTR_STACK* rows = VARNEL_sk_create_empty();
    int error = rows != nullptr ? SRP_NO_ERROR : SRP_ERR_MEMORY;
    // The default group matters just for made-up records, so it is tracked only with a seed key.
    // It starts as the 8192-bit group and moves to the latest "I" row.
    const char* default_id = vb->seed_key != nullptr ? kDefaultGroup : nullptr;
    for (int i = 0; error == SRP_NO_ERROR && i < VARNEL_sk_count(db->data); ++i) {
        auto* f = static_cast<TXT_DB_ROW>(VARNEL_sk_value(db->data, i));
        if (f[0][0] == 'I') {
            auto* r = static_cast<GroupRow*>(VARL_zalloc(sizeof(GroupRow)));
            // Numbers that do not decode end up here as well, so SRP_ERR_MEMORY can also mean bad
            // text in a group row.
            if (r == nullptr || (r->id = VARL_strdup(f[3])) == nullptr || (r->N = cached_number(vb, f[1])) == nullptr ||
                (r->g = cached_number(vb, f[2])) == nullptr || !VARNEL_sk_prepend(rows, r)) {
                group_row_free(r);
                error = SRP_ERR_MEMORY;
                break;
            }
            // Points into the row, so the rows must stay alive until find_group has run after the
            // loop.
            if (vb->seed_key != nullptr) default_id = r->id;
        } else if (f[0][0] == 'V') {
            const BIGNUM* g = nullptr;
            const BIGNUM* N = nullptr;
            // A user whose group is neither defined earlier in the file nor built in is skipped
            // without an error, so an "I" row must come before the users that name it.
            if (!find_group(rows, f[4], &g, &N)) continue;
            SRP_USER_RECORD* u = SRP_user_record_new();
            if (u == nullptr) {
                error = SRP_ERR_MEMORY;
                break;
            }
            SRP_user_record_set_group(u, g, N);
            if (!SRP_user_record_set_names(u, f[3], f[5])) {
                SRP_user_record_free(u);
                error = SRP_ERR_MEMORY;
                break;
            }
            // On failure the record already holds whichever number did decode, and freeing the
            // record releases it.
            if (!SRP_user_record_take_sv(u, decode_number(f[2]), decode_number(f[1]))) {
                SRP_user_record_free(u);
                error = SRP_ERR_VBASE_BN_LIB;
                break;
            }
            // Prepending puts later rows first, so when a name occurs twice in the file the lookup
            // finds the later one.
            if (!VARNEL_sk_prepend(vb->users, u)) {
                SRP_user_record_free(u);
                error = SRP_ERR_MEMORY;
            }
        }
    }
    if (error == SRP_NO_ERROR && vb->seed_key != nullptr) {
        const BIGNUM* g = nullptr;
        const BIGNUM* N = nullptr;
        if (find_group(rows, default_id, &g, &N)) {
            vb->default_g = g;
            vb->default_N = N;
        } else {
            error = SRP_ERR_VBASE_BN_LIB;
        }
    }
    while (VARNEL_sk_count(rows) > 0) group_row_free(static_cast<GroupRow*>(VARNEL_sk_pop(rows)));
    VARNEL_sk_release(rows);
    txt_db_destroy(db);
    return error;
}

// On success the store owns the record; on 0 it stays with the caller. It goes to the end of the
// list, so a user loaded from a file under the same name is found first.
int SRP_store_add_user(SRP_VERIFIER_STORE* vb, SRP_USER_RECORD* user) {
    return vb != nullptr && user != nullptr && VARNEL_sk_append(vb->users, user) ? 1 : 0;
}

// The record still belongs to the store: do not free it, and do not use it after the store is
// freed. SRP_store_get_user_copy gives one the caller owns.
SRP_USER_RECORD* SRP_store_find_user(SRP_VERIFIER_STORE* vb, const char* name) {
    if (vb == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < VARNEL_sk_count(vb->users); ++i) {
        auto* u = static_cast<SRP_USER_RECORD*>(VARNEL_sk_value(vb->users, i));
        if (u->id != nullptr && strcmp(u->id, name) == 0) return u;
    }
    return nullptr;
}

// The caller frees the result. Names, salt and verifier are duplicated but g and N are shared with
// the stored record, so the store should outlive the copy.
SRP_USER_RECORD* SRP_store_get_user_copy(SRP_VERIFIER_STORE* vb, const char* name) {
    if (vb == nullptr || name == nullptr) return nullptr;
    SRP_USER_RECORD* found = SRP_store_find_user(vb, name);
    SRP_USER_RECORD* u = nullptr;
    if (found != nullptr) {
        u = SRP_user_record_new();
        if (u == nullptr) return nullptr;
        SRP_user_record_set_group(u, found->g, found->N);
        if (!SRP_user_record_set_names(u, found->id, found->info) ||
            !SRP_user_record_take_sv(u, BN_duplicate(found->s), BN_duplicate(found->v))) {
            SRP_user_record_free(u);
            return nullptr;
        }
        return u;
    }
    // Without a seed key or default group an unknown name simply gives null. Such a store needs
    // both SRP_store_new with a key and a successful load before it makes up records.
    if (vb->seed_key == nullptr || vb->default_g == nullptr || vb->default_N == nullptr) return nullptr;
    // An unknown user gets a made-up record: the same salt on every call,
    // a random verifier, so that probing names learns nothing.
    unsigned char salt[kShaLen];
    unsigned char fake[kShaLen];
    Sha1 h(nullptr, nullptr);
    // The salt is SHA1(seed_key | name), so it stays the same for a name as long as the seed key
    // does, and differs between names.
    if (!h.update(vb->seed_key, strlen(vb->seed_key)) || !h.update(name, strlen(name)) || !h.final(salt) ||
        RAND_priv_bytes_ex(nullptr, fake, sizeof fake, 0) != 1)
        return nullptr;
    u = SRP_user_record_new();
    if (u == nullptr) return nullptr;
    SRP_user_record_set_group(u, vb->default_g, vb->default_N);
    // The made-up record carries the name that was asked for and no info; its numbers are new and
    // go to the record even if one of them is null.
    if (!SRP_user_record_set_names(u, name, nullptr) ||
        !SRP_user_record_take_sv(u, BN_from_bytes_be(salt, kShaLen, nullptr), BN_from_bytes_be(fake, kShaLen, nullptr))) {
        SRP_user_record_free(u);
        u = nullptr;
    }
    VARNEL_wipe(fake, sizeof fake);
    return u;
}

}  // extern "C"

TAMZEL_SLOT(SRP_make_verifier_ex, SRP_make_verifier_ex);
TAMZEL_SLOT(SRP_make_verifier, SRP_make_verifier);
TAMZEL_SLOT(SRP_make_verifier_text_ex, SRP_make_verifier_text_ex);
TAMZEL_SLOT(SRP_make_verifier_text, SRP_make_verifier_text);
TAMZEL_SLOT(SRP_store_new, SRP_store_new);
TAMZEL_SLOT(SRP_store_free, SRP_store_free);
TAMZEL_SLOT(SRP_store_load_file, SRP_store_load_file);
TAMZEL_SLOT(SRP_store_add_user, SRP_store_add_user);
TAMZEL_SLOT(SRP_store_find_user, SRP_store_find_user);
TAMZEL_SLOT(SRP_store_get_user_copy, SRP_store_get_user_copy);
TAMZEL_SLOT(SRP_user_record_new, SRP_user_record_new);
TAMZEL_SLOT(SRP_user_record_free, SRP_user_record_free);
TAMZEL_SLOT(SRP_user_record_set_group, SRP_user_record_set_group);
TAMZEL_SLOT(SRP_user_record_set_names, SRP_user_record_set_names);
TAMZEL_SLOT(SRP_user_record_take_sv, SRP_user_record_take_sv);
