// Key values by name (typed one-parameter readers and writers), point form
// and field kind, default digests, and printing keys as text.
#include <string.h>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/pkey_asn1.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/ec.h"
#include "varnel/encoder.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/signature.h"

namespace {

// Reads and writes single named values of a key, works out its default digest, tests whether a
// digest can sign with it, builds CMAC keys and prints keys as text. The typed readers and writers
// wrap one value in a record plus terminator and send it through EVP_PKEY_get_params or
// EVP_PKEY_set_params. Point form and field kind build on the text reader, and turn to the EC key
// stored in the object when no loaded key manager data backs it. The print calls share one routine
// that tries a text encoder, then the key type's own printer, then a plain notice.
constexpr size_t kBnFirstBuffer = 2048;
constexpr int kCtrlDefaultMdNid = 3;
constexpr int kNidEc = 408;
constexpr int kNidSm2 = 1172;

// One record and the terminator, through the key object's get path; the
// record must come back filled.
bool get_one(const EVP_PKEY* pkey, VARL_PARAM p, VARL_PARAM* filled = nullptr) {
    VARL_PARAM params[2] = {p, VARL_PARAM_make_terminator()};
    const bool ok = EVP_PKEY_get_params(pkey, params) != 0;
    // Copied out even when the call failed: EVP_PKEY_query_bn_param takes the wanted size from a
    // failed first try.
    if (filled != nullptr) *filled = params[0];
    // The call can succeed with the record left untouched, so the record is checked as well;
    // otherwise a caller would take the old content of its buffer for an answer.
    return ok && VARL_PARAM_has_result(&params[0]);
}

// Hands back the result of EVP_PKEY_set_params unchanged and, unlike get_one, does not look at the
// record afterwards. The record points at the caller's data without owning it, so that data must
// live until this returns.
int set_one(EVP_PKEY* pkey, VARL_PARAM p) {
    VARL_PARAM params[2] = {p, VARL_PARAM_make_terminator()};
    return EVP_PKEY_set_params(pkey, params);
}

// The EC key is borrowed from the object, so callers must not release it. The type check has to
// come before the cast, because the stored pointer is untyped.
const EC_KEY* legacy_ec(const EVP_PKEY* pkey) {
    if ((pkey->type != kNidEc && pkey->type != kNidSm2) || pkey->pkey == nullptr) return nullptr;
    return static_cast<const EC_KEY*>(pkey->pkey);
}

// An 80-byte read of a text parameter of a provider key.
bool read_text80(const EVP_PKEY* pkey, const char* name, char (&buf)[80]) {
    size_t len = 0;
    return EVP_PKEY_query_utf8_param(pkey, name, buf, sizeof buf, &len) != 0;
}

// Copies what fits and terminates it: with size 8, "SHA2-256" becomes "SHA2-25". The cut is not
// reported. A null or zero-sized destination is left alone, so a caller may ask for the return
// code only.
void copy_name(char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Carries the result through the untyped argument of the name walk; nid 0 means nothing has been
// found yet.
struct FirstKnown {
    int nid;
};

void first_known_nid(const char* name, void* arg) {
    auto* f = static_cast<FirstKnown*>(arg);
    // Later names do nothing once one has matched, so the first name with a known nid wins.
    if (f->nid != 0) return;
    int nid = OBJ_short_name_to_nid(name);
    if (nid == 0) nid = OBJ_long_name_to_nid(name);
    f->nid = nid;
}

}  // namespace

extern "C" {

// A null list means either a null key or one without a key manager, so callers cannot tell the two
// apart here.
const VARL_PARAM* EVP_PKEY_gettable_list(const EVP_PKEY* pkey) {
    return pkey != nullptr && pkey->keymgmt != nullptr ? EVP_KEYMGMT_gettable_list(pkey->keymgmt) : nullptr;
}

const VARL_PARAM* EVP_PKEY_settable_list(const EVP_PKEY* pkey) {
    return pkey != nullptr && pkey->keymgmt != nullptr ? EVP_KEYMGMT_settable_list(pkey->keymgmt) : nullptr;
}

// The record points straight at out, so the value lands there without a further copy; out is
// meaningful only when 1 is returned.
int EVP_PKEY_query_int_param(const EVP_PKEY* pkey, const char* name, int* out) {
    if (name == nullptr || out == nullptr) return 0;
    return get_one(pkey, VARL_PARAM_make_int(name, out)) ? 1 : 0;
}

int EVP_PKEY_query_size_param(const EVP_PKEY* pkey, const char* name, size_t* out) {
    if (name == nullptr || out == nullptr) return 0;
    return get_one(pkey, VARL_PARAM_make_size(name, out)) ? 1 : 0;
}

// Starts with a 2048-byte buffer and tries at most once more. If a 3000-byte number makes the
// first read fail with return_size 3000, the second read gets a buffer of 3000 bytes. bn is not
// touched until a read has worked.
int EVP_PKEY_query_bn_param(const EVP_PKEY* pkey, const char* name, BIGNUM** bn) {
    if (name == nullptr || bn == nullptr) return 0;
    auto* buf = static_cast<unsigned char*>(VARL_zalloc(kBnFirstBuffer));
    size_t size = kBnFirstBuffer;
    if (buf == nullptr) return 0;
    VARL_PARAM got{};
    bool ok = get_one(pkey, VARL_PARAM_make_bignum(name, buf, size), &got);
    // A size of 0 or the unmodified marker says that the failure was not about room, so a second
    // try would not help.
    if (!ok && got.return_size != 0 && got.return_size != VARL_PARAM_UNMODIFIED) {
        // Too long for the first buffer: once more with what the key manager asked for.
        VARL_clear_free(buf, size);
        size = got.return_size;
        buf = static_cast<unsigned char*>(VARL_zalloc(size));
        // The first buffer has already been wiped and freed, so nothing is left to release.
        if (buf == nullptr) return 0;
        ok = get_one(pkey, VARL_PARAM_make_bignum(name, buf, size), &got);
    }
    // got still points into buf, so the number has to be read out before the buffer is wiped.
    if (ok) ok = VARL_PARAM_read_bignum(&got, bn) != 0;
    // The number may be a private value.
    VARL_clear_free(buf, size);
    return ok ? 1 : 0;
}

// With a null buf this is a size query: len gets the text length without its terminator and the
// call succeeds. With a buffer, size must be greater than that length: the 8 characters of
// "SHA2-256" need 9 bytes, and a size of 8 gives 0.
int EVP_PKEY_query_utf8_param(const EVP_PKEY* pkey, const char* name, char* buf, size_t size, size_t* len) {
    if (name == nullptr) return 0;
    VARL_PARAM got{};
    const bool ok = get_one(pkey, VARL_PARAM_make_utf8_string(name, buf, buf != nullptr ? size : 0), &got);
    if (!ok) return 0;
    // Set before the room check, so a caller whose buffer lacks only the terminator byte still
    // learns the length, even though the call returns 0.
    if (len != nullptr) *len = got.return_size;
    if (buf == nullptr) return 1;
    // No room for the terminator.
    if (got.return_size >= size) return 0;
    buf[got.return_size] = '\0';
    return 1;
}

// Octets get no terminator, so a buffer of exactly the value's length will do, where the text
// reader needs one byte more. len is written only on success.
int EVP_PKEY_query_octet_param(const EVP_PKEY* pkey, const char* name, unsigned char* buf, size_t size,
                               size_t* len) {
    if (name == nullptr) return 0;
    VARL_PARAM got{};
    const bool ok = get_one(pkey, VARL_PARAM_make_octet_string(name, buf, buf != nullptr ? size : 0), &got);
    if (ok && len != nullptr) *len = got.return_size;
    return ok ? 1 : 0;
}

// Zero stands for every case without an answer: a null key, a failed read, a text not matched
// below, or an object holding no EC key. The choice needs both keymgmt and keydata; with either
// missing, the stored EC key is asked.
int EVP_PKEY_query_point_form(const EVP_PKEY* pkey) {
    if (pkey == nullptr) return 0;
    if (pkey->keymgmt != nullptr && pkey->keydata != nullptr) {
        char buf[80];
        if (!read_text80(pkey, "point-format", buf)) return 0;
        if (strcmp(buf, "uncompressed") == 0) return EC_POINT_FORM_UNCOMPRESSED;
        if (strcmp(buf, "compressed") == 0) return EC_POINT_FORM_COMPRESSED;
        if (strcmp(buf, "hybrid") == 0) return EC_POINT_FORM_HYBRID;
        return 0;
    }
    const EC_KEY* ec = legacy_ec(pkey);
    return ec != nullptr ? EC_KEY_query_point_form(ec) : 0;
}

// Splits the same way as EVP_PKEY_query_point_form. The route through the stored EC key also needs
// a group, and an EC key without one gives 0.
int EVP_PKEY_query_field_kind(const EVP_PKEY* pkey) {
    if (pkey == nullptr) return 0;
    if (pkey->keymgmt != nullptr && pkey->keydata != nullptr) {
        char buf[80];
        if (!read_text80(pkey, "field-type", buf)) return 0;
        if (strcmp(buf, "prime-field") == 0) return EC_FIELD_PRIME;
        if (strcmp(buf, "characteristic-two-field") == 0) return EC_FIELD_CHARACTERISTIC_TWO;
        return 0;
    }
    const EC_KEY* ec = legacy_ec(pkey);
    const EC_GROUP* group = ec != nullptr ? EC_KEY_peek_group(ec) : nullptr;
    return group != nullptr ? EC_GROUP_query_field_kind(group) : 0;
}

// The record points at the by-value argument, which lives exactly as long as this call.
int EVP_PKEY_store_int_param(EVP_PKEY* pkey, const char* name, int in) {
    if (name == nullptr) return 0;
    return set_one(pkey, VARL_PARAM_make_int(name, &in));
}

int EVP_PKEY_store_size_param(EVP_PKEY* pkey, const char* name, size_t in) {
    if (name == nullptr) return 0;
    return set_one(pkey, VARL_PARAM_make_size(name, &in));
}

// The number travels as native-endian bytes of the least length: 521 bits give (521 + 7) / 8 = 66
// bytes. More than 2048 bytes, that is 16384 bits, is refused before the stack buffer is filled.
// An object with neither a key manager nor a type is refused too.
int EVP_PKEY_store_bn_param(EVP_PKEY* pkey, const char* name, const BIGNUM* bn) {
    if (name == nullptr || bn == nullptr || pkey == nullptr || (pkey->keymgmt == nullptr && pkey->type == 0))
        return 0;
    const int bytes = (BN_bit_length(bn) + 7) / 8;
    if (static_cast<size_t>(bytes) > kBnFirstBuffer) return 0;
    unsigned char buf[kBnFirstBuffer];
    int ret = 0;
    if (BN_to_bytes_native_padded(bn, buf, bytes) >= 0)
        ret = set_one(pkey, VARL_PARAM_make_bignum(name, buf, static_cast<size_t>(bytes)));
    // Runs whether or not the set worked, since the number may be private. Only this many bytes
    // were asked for, so the rest of the buffer holds nothing of it.
    VARNEL_wipe(buf, static_cast<size_t>(bytes));
    return ret;
}

// The size of 0 goes with a zero-terminated string. The const_cast is needed because the same
// record type also serves reads, which write through its pointer.
int EVP_PKEY_store_utf8_param(EVP_PKEY* pkey, const char* name, const char* str) {
    if (name == nullptr) return 0;
    return set_one(pkey, VARL_PARAM_make_utf8_string(name, const_cast<char*>(str), 0));
}

int EVP_PKEY_store_octet_param(EVP_PKEY* pkey, const char* name, const unsigned char* buf, size_t len) {
    if (name == nullptr) return 0;
    return set_one(pkey, VARL_PARAM_make_octet_string(name, const_cast<unsigned char*>(buf), len));
}

// Asks for both digests in one call, and a mandatory one beats a default one. The result is 2 for
// mandatory, 1 for default, -2 when neither was answered and 0 when the query itself failed.
// mdname is written only for 1 and 2.
int evp_keymgmt_util_default_digest_name(EVP_KEY_MANAGER* keymgmt, void* keydata, char* mdname, size_t size) {
    char def[100] = {0};
    char mand[100] = {0};
    VARL_PARAM params[3] = {VARL_PARAM_make_utf8_string("default-digest", def, sizeof def),
                            VARL_PARAM_make_utf8_string("mandatory-digest", mand, sizeof mand),
                            VARL_PARAM_make_terminator()};
    if (evp_keymgmt_op_get_params(keymgmt, keydata, params) <= 0) return 0;
    const char* name = nullptr;
    int ret = -2;
    if (VARL_PARAM_has_result(&params[1])) {
        ret = 2;
        // An answer shorter than two characters is not taken as a digest name: a mandatory digest
        // of length 0 gives the result 2 with the text "UNDEF".
        name = params[1].return_size < 2 ? "UNDEF" : mand;
    } else if (VARL_PARAM_has_result(&params[0])) {
        ret = 1;
        name = params[0].return_size < 2 ? "UNDEF" : def;
    }
    if (name != nullptr) copy_name(mdname, size, name);
    return ret;
}

// Answers the default digest control for keys that have a key manager; other operations get -2.
// arg2 must point to an int, which is written only when the whole lookup worked. The 1 or 2 of the
// name query is passed on, so the caller can still tell default from mandatory.
int evp_pkey_legacy_ctrl_via_params(EVP_PKEY* pkey, int op, int, void* arg2) {
    if (pkey->keymgmt == nullptr) return 0;
    if (op != kCtrlDefaultMdNid) return -2;
    char mdname[80] = "";
    const int rv = evp_keymgmt_util_default_digest_name(pkey->keymgmt, pkey->keydata, mdname, sizeof mdname);
    if (rv < 1) return rv;
    VARL_LIBRARY_CONTEXT* libctx = varl_provider_lib_ctx(EVP_KEYMGMT_provider_of(pkey->keymgmt));
    // A fetch registers every name of the digest in that context's map.
    ERR_place_mark();
    // Only the registration is wanted, so the digest is released at once. A failed fetch does not
    // end the call; the lookup below decides.
    EVP_MD_release(EVP_MD_obtain(libctx, mdname, nullptr));
    ERR_unwind_to_mark();
    NAME_MAP* map = varl_namemap_of_ctx(libctx);
    const int number = map != nullptr ? varl_namemap_lookup(map, mdname) : 0;
    if (number == 0) return 0;
    // The key manager's name for the digest may not be in the object table, so the other names
    // under the same number are tried too. nid stays 0 if the table knows none of them.
    FirstKnown f{0};
    if (!varl_namemap_each_name(map, number, &first_known_nid, &f)) return 0;
    *static_cast<int*>(arg2) = f.nid;
    return rv;
}

int EVP_PKEY_query_default_digest_name(EVP_PKEY* pkey, char* mdname, size_t mdname_sz) {
    if (pkey == nullptr) return 0;
    // An ameth table takes precedence: the key manager is asked only when there is none.
    if (pkey->ameth == nullptr) {
        if (pkey->keymgmt == nullptr) return 0;
        return evp_keymgmt_util_default_digest_name(pkey->keymgmt, pkey->keydata, mdname, mdname_sz);
    }
    if (pkey->ameth->pkey_ctrl == nullptr) return -2;
    int nid = 0;
    const int rv = tamzel::call(pkey->ameth->pkey_ctrl, pkey, kCtrlDefaultMdNid, 0L, static_cast<void*>(&nid));
    if (rv > 0) {
        const char* sn = OBJ_nid2sn(nid);
        // The control yields a nid, which becomes a short name here so that both routes answer in
        // text.
        copy_name(mdname, mdname_sz, sn != nullptr ? sn : "UNDEF");
    }
    return rv;
}

// Takes the same two routes as the name query. The key type's control writes straight into pnid,
// so its content counts only when the result is positive.
int EVP_PKEY_query_default_digest_nid(EVP_PKEY* pkey, int* pnid) {
    if (pkey == nullptr || pnid == nullptr) return 0;
    if (pkey->ameth == nullptr) return evp_pkey_legacy_ctrl_via_params(pkey, kCtrlDefaultMdNid, 0, pnid);
    if (pkey->ameth->pkey_ctrl == nullptr) return -2;
    return tamzel::call(pkey->ameth->pkey_ctrl, pkey, kCtrlDefaultMdNid, 0L, static_cast<void*>(pnid));
}

// Finds out by trying: a signature is started in a throwaway context and the result of that start
// is the answer. A result of -1 also comes back when the context cannot be allocated.
int EVP_PKEY_can_digest_sign_with(EVP_PKEY* pkey, VARL_LIBRARY_CONTEXT* libctx, const char* name,
                                  const char* propq) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) return -1;
    // A question, not a failure: what the attempt records is dropped.
    ERR_place_mark();
    const int rv = EVP_DigestSignStart_ex(ctx, nullptr, name, libctx, propq, pkey, nullptr);
    ERR_unwind_to_mark();
    EVP_MD_CTX_dispose(ctx);
    return rv;
}

// Builds the key from parameters: the raw bytes, the cipher by name and, if given, the engine by
// its id. The returned key belongs to the caller.
EVP_PKEY* EVP_PKEY_make_CMAC_key(ENGINE* e, const unsigned char* priv, size_t len, const EVP_CIPHER* cipher) {
    const char* name = cipher != nullptr ? EVP_CIPHER_name_of(cipher) : nullptr;
    const char* engine_id = e != nullptr ? ENGINE_id_of(e) : nullptr;
    if (name == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
        return nullptr;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(nullptr, "CMAC", nullptr);
    if (ctx == nullptr) return nullptr;
    // Four slots fit the fullest case: key bytes, cipher, engine and terminator. Without an engine
    // the terminator moves up to the third slot.
    VARL_PARAM params[4];
    int n = 0;
    params[n++] = VARL_PARAM_make_octet_string("priv", const_cast<unsigned char*>(priv), len);
    params[n++] = VARL_PARAM_make_utf8_string("cipher", const_cast<char*>(name), 0);
    if (engine_id != nullptr) params[n++] = VARL_PARAM_make_utf8_string("engine", const_cast<char*>(engine_id), 0);
    params[n] = VARL_PARAM_make_terminator();
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_start(ctx) < 1 || EVP_PKEY_fromdata(ctx, &key, EVP_KEY_PARTS_ALL, params) <= 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
        key = nullptr;
    }
    EVP_PKEY_CTX_release(ctx);
    return key;
}

}  // extern "C"

namespace {

using LegacyPrinter = int (*)(BIO*, const EVP_PKEY*, int, ASN1_PCTX*);

int print_via_encoder(const EVP_PKEY* pkey, BIO* out, int indent, int selection, LegacyPrinter legacy,
                      ASN1_PCTX* pctx) {
    constexpr int kMaxIndent = 128;
    BIO* filter = nullptr;
    long saved = 0;
    int ret = 0;
    if (indent > 0) {
        // Kept so that done can give the caller's BIO its old indent back; a negative answer is
        // taken as 0.
        saved = BIO_ctrl(out, BIO_CTRL_GET_INDENT, 0, nullptr);
        if (saved < 0) saved = 0;
        // A BIO that takes no indent gets a prefix filter in front.
        if (BIO_ctrl(out, BIO_CTRL_SET_INDENT, indent, nullptr) <= 0) {
            if ((filter = BIO_create(BIO_filter_prefix())) == nullptr) return 0;
            BIO_chain_append(filter, out);
            out = filter;
            if (BIO_ctrl(out, BIO_CTRL_SET_INDENT, indent, nullptr) <= 0) goto done;
        }
    }
    {
        VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(pkey, selection, "TEXT", nullptr, nullptr);
        if (VARL_ENCODER_CTX_count_encoders(ctx) > 0) {
            ret = VARL_ENCODER_to_bio(ctx, out);
            VARL_ENCODER_CTX_destroy(ctx);
            // Only -2 moves on to the fallbacks. Any other result is final, failures included, as
            // part of the text may already have been written.
            if (ret != -2) goto done;
        } else {
            VARL_ENCODER_CTX_destroy(ctx);
        }
    }
    if (legacy != nullptr) {
        // Indent 0 is passed because the BIO already adds the requested one; passing it again
        // would shift the text twice.
        ret = tamzel::call(legacy, out, pkey, 0, pctx);
    } else {
        // A provider key whose type has no object name goes by its key manager's.
        const char* ln = pkey->type > 0 ? OBJ_nid2ln(pkey->type) : nullptr;
        if (ln == nullptr && pkey->keymgmt != nullptr) ln = EVP_KEYMGMT_name_of(pkey->keymgmt);
        ret = BIO_pad_spaces(out, 0, kMaxIndent) >= 0 &&
                      BIO_format(out, "%s algorithm \"%s\" unsupported\n", "Public Key", ln != nullptr ? ln : "<NULL>") >
                          0
                  ? 1
                  : 0;
    }
done:
    // Has to run before the filter is released, because out points at the filter when one was put
    // in front.
    if (indent > 0) BIO_ctrl(out, BIO_CTRL_SET_INDENT, saved, nullptr);
    if (filter != nullptr) {
        // Unlinked first, so that the release covers the filter alone and leaves the caller's BIO
        // behind it untouched.
        BIO_unlink(filter);
        BIO_release(filter);
    }
    return ret;
}

// Selects the public printer for 0, the private one for 1 and the parameter printer otherwise. A
// null result, from a missing table or an empty entry, leads print_via_encoder to its notice.
LegacyPrinter printer_of(const EVP_PKEY* pkey, int which) {
    const EVP_PKEY_ASN1_OPS* a = pkey->ameth;
    if (a == nullptr) return nullptr;
    return which == 0 ? a->pub_print : which == 1 ? a->priv_print : a->param_print;
}

}  // namespace

extern "C" {

int EVP_PKEY_print_public_bio(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx) {
    if (out == nullptr || pkey == nullptr) return 0;
    return print_via_encoder(pkey, out, indent, EVP_KEY_PARTS_PUBLIC_KEY, printer_of(pkey, 0), pctx);
}

// Asks the encoder for all parts, not just the private one, so the public values and parameters
// can be printed along with it.
int EVP_PKEY_print_private_bio(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx) {
    if (out == nullptr || pkey == nullptr) return 0;
    return print_via_encoder(pkey, out, indent, EVP_KEY_PARTS_ALL, printer_of(pkey, 1), pctx);
}

int EVP_PKEY_print_params_bio(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx) {
    if (out == nullptr || pkey == nullptr) return 0;
    return print_via_encoder(pkey, out, indent, EVP_KEY_PARTS_ALL_PARAMS, printer_of(pkey, 2), pctx);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_gettable_list, EVP_PKEY_gettable_list);
TAMZEL_SLOT(EVP_PKEY_settable_list, EVP_PKEY_settable_list);
TAMZEL_SLOT(EVP_PKEY_query_int_param, EVP_PKEY_query_int_param);
TAMZEL_SLOT(EVP_PKEY_query_size_param, EVP_PKEY_query_size_param);
TAMZEL_SLOT(EVP_PKEY_query_bn_param, EVP_PKEY_query_bn_param);
TAMZEL_SLOT(EVP_PKEY_query_utf8_param, EVP_PKEY_query_utf8_param);
TAMZEL_SLOT(EVP_PKEY_query_octet_param, EVP_PKEY_query_octet_param);
TAMZEL_SLOT(EVP_PKEY_query_group_name, EVP_PKEY_query_group_name);
TAMZEL_SLOT(EVP_PKEY_query_point_form, EVP_PKEY_query_point_form);
TAMZEL_SLOT(EVP_PKEY_query_field_kind, EVP_PKEY_query_field_kind);
TAMZEL_SLOT(EVP_PKEY_store_int_param, EVP_PKEY_store_int_param);
TAMZEL_SLOT(EVP_PKEY_store_size_param, EVP_PKEY_store_size_param);
TAMZEL_SLOT(EVP_PKEY_store_bn_param, EVP_PKEY_store_bn_param);
TAMZEL_SLOT(EVP_PKEY_store_utf8_param, EVP_PKEY_store_utf8_param);
TAMZEL_SLOT(EVP_PKEY_store_octet_param, EVP_PKEY_store_octet_param);
TAMZEL_SLOT(EVP_PKEY_query_default_digest_name, EVP_PKEY_query_default_digest_name);
TAMZEL_SLOT(EVP_PKEY_query_default_digest_nid, EVP_PKEY_query_default_digest_nid);
TAMZEL_SLOT(EVP_PKEY_can_digest_sign_with, EVP_PKEY_can_digest_sign_with);
TAMZEL_SLOT(EVP_PKEY_print_public_bio, EVP_PKEY_print_public_bio);
TAMZEL_SLOT(EVP_PKEY_print_private_bio, EVP_PKEY_print_private_bio);
TAMZEL_SLOT(EVP_PKEY_print_params_bio, EVP_PKEY_print_params_bio);
TAMZEL_SLOT(EVP_PKEY_make_CMAC_key, EVP_PKEY_make_CMAC_key);
