// A responder set up from a section of a configuration file: one operation
// per key, each applying its value to the responder context, the PEM
// loaders of certificates and keys, and the choice of a default engine.
#include <cstring>

#include "crypto/ts/ts_local.h"
#include "varnel/engine.h"
#include "varnel/objects.h"
#include "varnel/pem.h"

namespace {

// Turns the text values of one configuration section into settings on a TS_RESP_CTX. A setter
// typically takes the caller's argument or else looks the key up, converts the text to an object,
// hands that to the context and releases what it created. A missing optional key counts as
// success, while a missing required key or a bad value queues an error naming section and key and
// gives 0. TS_CONF_tsa_section comes first in practice, as its result is the section name the
// setters expect. No state is kept here; only the error queue is shared, and optional lookups
// restore it.
constexpr const char* kBaseSection = "tsa";
constexpr const char* kDefaultTsa = "default_tsa";
constexpr int kChilEngineCommand = 100;

void ts_CONF_lookup_fail(const char* section, const char* key) {
    VARL_RAISE_DATA(ERR_LIB_TS, TS_R_CANNOT_FIND_CONFIG_VARIABLE, "%s::%s", section, key);
}

// Returns 0 so that a setter can report the bad value and fail in a single return statement.
int ts_CONF_invalid(const char* section, const char* key) {
    VARL_RAISE_DATA(ERR_LIB_TS, TS_R_VAR_BAD_VALUE, "%s::%s", section, key);
    return 0;
}

// A key that may be missing: a missing one leaves no error behind.
const char* optional_value(CONF* conf, const char* section, const char* key) {
    // A failed lookup queues an error. The mark lets the unwind drop just that one and keep
    // whatever was queued before the call.
    ERR_place_mark();
    const char* v = NCONF_get_string(conf, section, key);
    ERR_unwind_to_mark();
    return v;
}

// A key that must be there: a missing one is reported as such.
const char* required_value(CONF* conf, const char* section, const char* key) {
    const char* v = optional_value(conf, section, key);
    // The lookup's own error is already gone here, so this one, of the form section::key, is what
    // the caller sees.
    if (v == nullptr)
        ts_CONF_lookup_fail(section, key);
    return v;
}

// The value of a list item: its value when it has one, else its name.
const char* item_text(const CONF_ENTRY* e) { return e->value != nullptr ? e->value : e->name; }

const CONF_ENTRY* entry_at(const VARNEL_PTR_STACK* list, int i) {
    return static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
}

// The leading decimal digits of a value, 0 without any.
int leading_number(const char* s) {
    // A list item written without a value arrives here as null.
    if (s == nullptr)
        return 0;
    bool negative = false;
    // One optional sign is consumed before the digits, and blanks are not skipped: "-12x" gives
    // -12, "+7" gives 7 and " 7" gives 0.
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    long v = 0;
    for (; *s >= '0' && *s <= '9' && v < 0x7fffffff; s++)
        v = v * 10 + (*s - '0');
    if (v > 0x7fffffff)
        v = 0x7fffffff;
    return static_cast<int>(negative ? -v : v);
}

// "yes" sets the flag, "no" or nothing leaves it.
int ts_CONF_add_flag(CONF* conf, const char* section, const char* key, int flag, TS_RESP_CTX* ctx) {
    const char* v = optional_value(conf, section, key);
    if (v == nullptr || std::strcmp(v, "no") == 0)
        return 1;
    // The comparison is exact, so "YES" or "true" is a bad value, not a way to switch the flag on.
    if (std::strcmp(v, "yes") != 0)
        return ts_CONF_invalid(section, key);
    TS_RESP_CTX_or_flags(ctx, flag);
    return 1;
}

// Adapters to the void* signature that VARNEL_sk_release_all calls for the elements of a stack.
void release_cert(void* x) { X509_release(static_cast<X509*>(x)); }
void release_info(void* i) { X509_INFO_destroy(static_cast<X509_INFO*>(i)); }

}  // namespace

extern "C" {

// A section given by the caller wins without a look at the configuration. Otherwise the name comes
// from default_tsa in the base section, and null, with an error queued, means there is none.
const char* TS_CONF_tsa_section(CONF* conf, const char* section) {
    if (section != nullptr)
        return section;
    const char* v = optional_value(conf, kBaseSection, kDefaultTsa);
    if (v == nullptr)
        ts_CONF_lookup_fail(kBaseSection, kDefaultTsa);
    return v;
}

int TS_CONF_use_serial(CONF* conf, const char* section, TS_SERIAL_FN cb, TS_RESP_CTX* ctx) {
    const char* file = required_value(conf, section, "serial");
    if (file == nullptr)
        return 0;
    // The configuration's own string is passed on as the callback's data. No copy is made here,
    // and the const is cast away only to fit the parameter type.
    TS_RESP_CTX_install_serial_cb(ctx, cb, const_cast<char*>(file));
    return 1;
}

int TS_CONF_use_crypto_device(CONF* conf, const char* section, const char* device, TS_RESP_CTX*) {
    // An explicit device overrides the key. With neither, the default engines stay as they are and
    // the call succeeds.
    if (device == nullptr && (device = optional_value(conf, section, "crypto_device")) == nullptr)
        return 1;
    // A failure leaves two errors: the engine's name from the call, then the configuration key
    // from here.
    if (!TS_CONF_set_default_engine(device))
        return ts_CONF_invalid(section, "crypto_device");
    return 1;
}

int TS_CONF_set_default_engine(const char* name) {
    // "builtin" asks for no engine at all, so nothing is looked up or registered.
    if (std::strcmp(name, "builtin") == 0)
        return 1;
    ENGINE* e = ENGINE_by_id(name);
    bool ok = e != nullptr;
    if (ok && std::strcmp(name, "chil") == 0)
        ENGINE_ctrl(e, kChilEngineCommand, 1, nullptr, nullptr);
    // The short circuit keeps a null engine, from an unknown id, out of this call.
    ok = ok && ENGINE_offer_as_default(e, ENGINE_METHOD_ALL);
    if (!ok)
        VARL_RAISE_DATA(ERR_LIB_TS, TS_R_COULD_NOT_SET_ENGINE, "engine:%s", name);
    // Drops the reference from ENGINE_by_id on success and failure alike, so the error above must
    // be raised from name and not from e.
    ENGINE_release(e);
    return ok ? 1 : 0;
}

int TS_CONF_use_signer_cert(CONF* conf, const char* section, const char* cert, TS_RESP_CTX* ctx) {
    // The key is looked up only when the caller names no file, so a missing signer_cert is no
    // error when an argument is given.
    if (cert == nullptr && (cert = required_value(conf, section, "signer_cert")) == nullptr)
        return 0;
    X509* x = TS_CONF_load_cert(cert);
    if (x == nullptr)
        return 0;
    // The result is kept until the certificate's local reference is released, so a refusal by the
    // context does not leak it.
    const int r = TS_RESP_CTX_set_signer_cert(ctx, x);
    X509_release(x);
    return r;
}

int TS_CONF_use_certs(CONF* conf, const char* section, const char* certs, TS_RESP_CTX* ctx) {
    // Extra certificates are optional, unlike the signer's own: without a file the context is left
    // untouched.
    if (certs == nullptr && (certs = optional_value(conf, section, "certs")) == nullptr)
        return 1;
    VARNEL_PTR_STACK* list = TS_CONF_load_certs(certs);
    if (list == nullptr)
        return 0;
    const int r = TS_RESP_CTX_use_certs(ctx, list);
    // Frees the stack together with the references it holds, whether or not the context accepted
    // them.
    VARNEL_sk_release_all(list, release_cert);
    return r;
}

int TS_CONF_use_signer_key(CONF* conf, const char* section, const char* key, const char* pass, TS_RESP_CTX* ctx) {
    if (key == nullptr && (key = required_value(conf, section, "signer_key")) == nullptr)
        return 0;
    // pass may be null and goes to the PEM reader unchanged.
    EVP_PKEY* k = TS_CONF_load_key(key, pass);
    if (k == nullptr)
        return 0;
    const int r = TS_RESP_CTX_use_signer_key(ctx, k);
    EVP_PKEY_release(k);
    return r;
}

int TS_CONF_use_signer_digest(CONF* conf, const char* section, const char* md, TS_RESP_CTX* ctx) {
    if (md == nullptr && (md = required_value(conf, section, "signer_digest")) == nullptr)
        return 0;
    // The digest is looked up, not created, so no path here releases it.
    const EVP_MD* digest = EVP_find_digest_by_name(md);
    if (digest == nullptr)
        return ts_CONF_invalid(section, "signer_digest");
    return TS_RESP_CTX_use_signer_digest(ctx, digest);
}

int TS_CONF_use_def_policy(CONF* conf, const char* section, const char* policy, TS_RESP_CTX* ctx) {
    if (policy == nullptr && (policy = required_value(conf, section, "default_policy")) == nullptr)
        return 0;
    // The 0 allows registered names as well as dotted numbers such as 1.2.3.4.
    ASN1_OBJECT* obj = OBJ_txt2obj(policy, 0);
    if (obj == nullptr)
        return ts_CONF_invalid(section, "default_policy");
    const int r = TS_RESP_CTX_set_def_policy(ctx, obj);
    ASN1_OBJECT_destroy(obj);
    return r;
}

int TS_CONF_use_policies(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    const char* text = optional_value(conf, section, "other_policies");
    if (text == nullptr)
        return 1;
    VARNEL_PTR_STACK* list = X509V3_parse_list(text);
    if (list == nullptr)
        return ts_CONF_invalid(section, "other_policies");
    int r = 1;
    // The first bad or refused policy ends the loop. Those added before it are not taken back, so
    // a context is not unchanged after a failure.
    for (int i = 0; r && i < VARNEL_sk_count(list); i++) {
        ASN1_OBJECT* obj = OBJ_txt2obj(item_text(entry_at(list, i)), 0);
        if (obj == nullptr)
            r = ts_CONF_invalid(section, "other_policies");
        else
            r = TS_RESP_CTX_add_policy(ctx, obj);
        ASN1_OBJECT_destroy(obj);
    }
    X509V3_conf_values_release(list);
    return r;
}

int TS_CONF_use_digests(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    const char* text = required_value(conf, section, "digests");
    if (text == nullptr)
        return 0;
    VARNEL_PTR_STACK* list = X509V3_parse_list(text);
    // A responder needs at least one digest, so an empty list is as bad as an unreadable one. The
    // list is released before this early return because the common exit is not reached.
    if (list == nullptr || VARNEL_sk_count(list) == 0) {
        X509V3_conf_values_release(list);
        return ts_CONF_invalid(section, "digests");
    }
    int r = 1;
    for (int i = 0; r && i < VARNEL_sk_count(list); i++) {
        const EVP_MD* md = EVP_find_digest_by_name(item_text(entry_at(list, i)));
        r = md != nullptr ? TS_RESP_CTX_add_md(ctx, md) : ts_CONF_invalid(section, "digests");
    }
    X509V3_conf_values_release(list);
    return r;
}

int TS_CONF_use_accuracy(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    const char* text = optional_value(conf, section, "accuracy");
    if (text == nullptr)
        return 1;
    VARNEL_PTR_STACK* list = X509V3_parse_list(text);
    if (list == nullptr)
        return ts_CONF_invalid(section, "accuracy");
    // Units left out stay 0: "secs:1, millisecs:500" ends as {1, 500, 0}. If a unit is repeated,
    // its last value wins.
    int parts[3] = {0, 0, 0};
    constexpr const char* kNames[3] = {"secs", "millisecs", "microsecs"};
    int r = 1;
    for (int i = 0; r && i < VARNEL_sk_count(list); i++) {
        const CONF_ENTRY* e = entry_at(list, i);
        // Stays -1 for an unknown unit, which makes the whole value bad.
        int which = -1;
        for (int k = 0; k < 3; k++)
            if (std::strcmp(e->name, kNames[k]) == 0)
                which = k;
        if (which < 0)
            r = ts_CONF_invalid(section, "accuracy");
        else
            parts[which] = leading_number(e->value);
    }
    X509V3_conf_values_release(list);
    // The context is touched only after every item has been accepted, so a bad list sets no part
    // of the accuracy.
    return r ? TS_RESP_CTX_set_accuracy(ctx, parts[0], parts[1], parts[2]) : 0;
}

int TS_CONF_use_clock_precision_digits(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    long digits = 0;
    ERR_place_mark();
    // A failed read counts as 0 digits, and the surrounding mark removes its error.
    if (!NCONF_get_number_e(conf, section, "clock_precision_digits", &digits))
        digits = 0;
    ERR_unwind_to_mark();
    // One comparison checks both ends of the range 0 to 6, since a negative number such as -1
    // becomes a huge unsigned one.
    if (static_cast<unsigned long>(digits) > 6)
        return ts_CONF_invalid(section, "clock_precision_digits");
    return TS_RESP_CTX_use_clock_precision_digits(ctx, static_cast<unsigned>(digits));
}

int TS_CONF_use_ordering(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    return ts_CONF_add_flag(conf, section, "ordering", TS_RESP_FLAG_ORDERING, ctx);
}

int TS_CONF_use_tsa_name(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    return ts_CONF_add_flag(conf, section, "tsa_name", TS_RESP_FLAG_TSA_NAME, ctx);
}

int TS_CONF_use_ess_cert_id_chain(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    return ts_CONF_add_flag(conf, section, "ess_cert_id_chain", TS_RESP_FLAG_ESS_CHAIN, ctx);
}

int TS_CONF_use_ess_cert_id_alg(CONF* conf, const char* section, TS_RESP_CTX* ctx) {
    const char* name = optional_value(conf, section, "ess_cert_id_alg");
    // Without the key the digest is sha1, and the setting is still made explicitly on the context.
    const EVP_MD* md = EVP_find_digest_by_name(name != nullptr ? name : "sha1");
    if (md == nullptr)
        return ts_CONF_invalid(section, "ess_cert_id_alg");
    return TS_RESP_CTX_use_ess_cert_id_digest(ctx, md);
}

X509* TS_CONF_load_cert(const char* file) {
    BIO* in = BIO_new_file(file, "r");
    X509* x = in != nullptr ? PEM_read_bio_trusted_cert(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_release(in);
    if (x == nullptr)
        TS_FAIL(TS_R_CANNOT_LOAD_CERTIFICATE);
    return x;
}

VARNEL_PTR_STACK* TS_CONF_load_certs(const char* file) {
    BIO* in = BIO_new_file(file, "r");
    VARNEL_PTR_STACK* list = in != nullptr ? VARNEL_sk_create_empty() : nullptr;
    // Covers a file that did not open and a stack that could not be created; only in the second
    // case is there a BIO to close.
    if (list == nullptr) {
        BIO_release(in);
        TS_FAIL(TS_R_CANNOT_LOAD_CERTIFICATE);
        return nullptr;
    }
    VARNEL_PTR_STACK* infos = PEM_X509_INFO_read_bio_plain(in, nullptr, nullptr, nullptr);
    for (int i = 0; list != nullptr && i < VARNEL_sk_count(infos); i++) {
        auto* info = static_cast<X509_INFO*>(VARNEL_sk_value(infos, i));
        // A PEM file may also hold keys or revocation lists, whose entries carry no certificate.
        if (info->x509 == nullptr)
            continue;
        if (!VARNEL_sk_append(list, info->x509)) {
            // The certificate that could not be appended still belongs to its info and is freed
            // with infos below; the list frees only those already moved.
            VARNEL_sk_release_all(list, release_cert);
            list = nullptr;
            TS_FAIL(TS_R_CANNOT_LOAD_CERTIFICATE);
            break;
        }
        // Ownership has moved to the list. Without this, release_info would free the same
        // certificate again.
        info->x509 = nullptr;
    }
    VARNEL_sk_release_all(infos, release_info);
    BIO_release(in);
    return list;
}

EVP_PKEY* TS_CONF_load_key(const char* file, const char* pass) {
    BIO* in = BIO_new_file(file, "r");
    // With no callback given, the PEM reader takes the last argument as the passphrase itself.
    EVP_PKEY* k =
        in != nullptr ? PEM_read_bio_private_key(in, nullptr, nullptr, const_cast<char*>(pass)) : nullptr;
    BIO_release(in);
    if (k == nullptr)
        TS_FAIL(TS_R_CANNOT_LOAD_PRIVATE_KEY);
    return k;
}

}  // extern "C"
