// The time-stamping authority (RFC 3161 2.4): a responder context with its
// settings, and the answer to one request: the request screened, a policy
// chosen, the token info built, and the token signed as PKCS#7 signed data
// with a signing-certificate attribute (RFC 2634 5.4, RFC 5035 3). Every
// refusal is a rejection with a text and failure bits.
#include <cstring>

#include "crypto/ts/ts_local.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/runtime.h"
#include "varnel/ess.h"
#include "varnel/objects.h"

namespace {

using tamzel::ts::kNameSize;

// The attribute type under which sign_token records the identifier of the signed content,
// NID_id_smime_ct_TSTInfo.
constexpr int kNidContentType = 50;

// Gives back one reference per list entry, matching the one TS_RESP_CTX_use_certs takes for it.
void release_cert(void* x) { X509_release(static_cast<X509*>(x)); }
void release_object(void* o) { ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(o)); }

// The defaults: serial number 1 for every token, the current time to the
// second, and no request extension accepted.
ASN1_INTEGER* def_serial_cb(TS_RESP_CTX* ctx, void*) {
    ASN1_INTEGER* serial = ASN1_INTEGER_create();
    if (serial == nullptr || !ASN1_INTEGER_assign_long(serial, 1)) {
        // Also reached when creation itself failed, with serial null.
        ASN1_INTEGER_destroy(serial);
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        TS_RESP_CTX_set_status_info_if_granted(ctx, TS_STATUS_REJECTION, "Error during serial number generation.");
        return nullptr;
    }
    // The caller owns the result. fill_tst_info copies it into the token info and then destroys
    // it, so a replacement callback must also return an integer it can give away.
    return serial;
}

int def_time_cb(TS_RESP_CTX* ctx, void*, int64_t* sec, int32_t* usec) {
    const int64_t now = tamzel::rt::time64();
    // The value -1 is the clock's failure mark, so that one second before 1970 can't be told from
    // an error.
    if (now == -1) {
        TS_FAIL(TS_R_TIME_SYSCALL_ERROR);
        TS_RESP_CTX_set_status_info(ctx, TS_STATUS_REJECTION, "Time is not available.");
        TS_RESP_CTX_add_failure_info(ctx, TS_FAIL_TIME_NOT_AVAILABLE);
        return 0;
    }
    *sec = now;
    *usec = 0;
    return 1;
}

// Returning 0 makes ts_RESP_process_extensions stop at the first extension. A request without
// extensions does not reach this callback and passes.
int def_ext_refuse_cb(TS_RESP_CTX* ctx, X509_EXTENSION*, void*) {
    TS_RESP_CTX_set_status_info(ctx, TS_STATUS_REJECTION, "Unsupported extension.");
    TS_RESP_CTX_add_failure_info(ctx, TS_FAIL_UNACCEPTED_EXTENSION);
    return 0;
}

// A rejection with its text and failure bit.
bool reject(TS_RESP_CTX* ctx, const char* text, int failure) {
    // The status has to be set before the bit, because setting it replaces the whole status record
    // and would drop a bit added earlier. The constant false result lets callers write the refusal
    // as their return statement.
    TS_RESP_CTX_set_status_info(ctx, TS_STATUS_REJECTION, text);
    TS_RESP_CTX_add_failure_info(ctx, failure);
    return false;
}

// Days since 1970-01-01 to year, month (1-12) and day of the proleptic
// Gregorian calendar, in 400-year eras.
void civil_from_days(int64_t z, int64_t* y, int* m, int* d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day falls at the end of a
    // year, so month lengths follow one pattern. For 1970-01-01, z goes from 0 to 719468.
    z += 719468;
    // Rounds down for negative days too, where plain division would round toward zero: z = -1
    // gives era -1, not 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    // The day within the era, 0 to 146096. For 1970-01-01 the era is 4 and this is 719468 - 584388
    // = 135080.
    const int64_t doe = z - era * 146097;
    // The year within the era, 0 to 399. The corrections take leap days out before dividing by
    // 365: (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // The day within the March-based year, 0 to 365. The example gives 135080 - (134685 + 92 - 3)
    // = 306.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March on span 153 days, which gives the month with March as 0. Day 306
    // yields 1532 / 153 = 10, so January, day 306 - 306 + 1 = 1. January and February belong to
    // the next calendar year, hence 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the four year digits of
// GeneralizedTime.
constexpr int64_t kFirstSecond = -62167219200;
constexpr int64_t kLastSecond = 253402300799;

// genTime with up to `precision` digits of the second's fraction, trailing
// zeros removed (RFC 3161 2.4.2).
ASN1_GENERALIZEDTIME* TS_RESP_set_genTime_with_precision(ASN1_GENERALIZEDTIME* out, int64_t sec, int32_t usec,
                                                         unsigned precision) {
    // These limits also keep the text within its buffers: the year has four digits and the
    // fraction at most six.
    if (precision > 6 || sec < kFirstSecond || sec > kLastSecond || usec < 0 || usec > 999999) {
        TS_FAIL(TS_R_COULD_NOT_SET_TIME);
        return nullptr;
    }
    int64_t days = sec / 86400;
    int64_t rest = sec % 86400;
    // Division rounds toward zero, so a time before 1970 can leave a negative rest. For sec = -1,
    // days 0 and rest -1 become days -1 and rest 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    int64_t year;
    int month, day;
    civil_from_days(days, &year, &month, &day);
    // Room for the longest form: 14 digits, a point, 6 fraction digits, the Z and the terminator
    // make 23.
    char text[23];
    int n = BIO_format_into(text, sizeof text, "%04d%02d%02d%02d%02d%02d", static_cast<int>(year), month, day,
                            static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                            static_cast<int>(rest % 60));
    if (precision > 0) {
        char fraction[8];
        // The size limit cuts the fraction to the point and precision digits, without rounding:
        // usec 123456 with precision 3 gives ".123".
        BIO_format_into(fraction, precision + 2, ".%06ld", static_cast<long>(usec));
        std::memcpy(text + n, fraction, precision + 2);
        n += static_cast<int>(std::strlen(fraction));
        // Trailing zeros go first and then a bare point, so ".120" becomes ".12" and ".000"
        // vanishes. The loop stops at the point at the latest, so zeros belonging to the seconds
        // are kept.
        while (text[n - 1] == '0')
            n--;
        if (text[n - 1] == '.')
            n--;
    }
    text[n++] = 'Z';
    text[n] = '\0';
    ASN1_GENERALIZEDTIME* t = out != nullptr ? out : ASN1_GENERALIZEDTIME_create();
    if (t == nullptr || !ASN1_GENERALIZEDTIME_assign_text(t, text)) {
        // Destroys only an object created here; one passed in by the caller stays the caller's on
        // failure.
        if (t != out)
            ASN1_GENERALIZEDTIME_destroy(t);
        TS_FAIL(TS_R_COULD_NOT_SET_TIME);
        return nullptr;
    }
    return t;
}

// The accepted digest the imprint names, its parameter absent or NULL and
// its length that digest's size.
bool ts_RESP_screen_request(TS_RESP_CTX* ctx) {
    TS_REQ* req = ctx->request;
    if (TS_REQ_version_of(req) != 1)
        return reject(ctx, "Bad request version.", TS_FAIL_BAD_REQUEST);
    const TS_MSG_IMPRINT* imprint = req->msg_imprint;
    const X509_ALGOR* alg = imprint->hash_algo;
    char name[kNameSize];
    // The digest is matched by the text of its identifier, so the accepted digests must answer to
    // that name.
    OBJ_object_to_text(name, sizeof name, alg->algorithm, 0);
    const EVP_MD* md = nullptr;
    // Stops at the first accepted digest with that name. md stays null if none matches, and the
    // request is refused.
    for (int i = 0; md == nullptr && i < VARNEL_sk_count(ctx->mds); i++) {
        const auto* cand = static_cast<const EVP_MD*>(VARNEL_sk_value(ctx->mds, i));
        if (EVP_MD_matches_name(cand, name))
            md = cand;
    }
    if (md == nullptr)
        return reject(ctx, "Message digest algorithm is not supported.", TS_FAIL_BAD_ALG);
    if (alg->parameter != nullptr && ASN1_TYPE_get_kind(alg->parameter) != V_ASN1_NULL)
        return reject(ctx, "Superfluous message digest parameter.", TS_FAIL_BAD_ALG);
    // The imprint must be exactly as long as the digest's output, for example 32 bytes for
    // SHA-256.
    if (imprint->hashed_msg->length != EVP_MD_get_size(md))
        return reject(ctx, "Bad message digest.", TS_FAIL_BAD_DATA_FORMAT);
    return true;
}

// The policy of the token: the default one unless the request asks for
// another accepted one.
const ASN1_OBJECT* ts_RESP_get_policy(TS_RESP_CTX* ctx) {
    // A default policy is required even when the request names another one. This case raises an
    // error without touching the status, which is still granted; TS_RESP_create_response then
    // turns it into a general rejection.
    if (ctx->default_policy == nullptr) {
        TS_FAIL(TS_R_INVALID_NULL_POINTER);
        return nullptr;
    }
    const ASN1_OBJECT* requested = ctx->request->policy_id;
    if (requested == nullptr || OBJ_compare(requested, ctx->default_policy) == 0)
        return ctx->default_policy;
    // Returns the context's own object instead of the request's. The caller borrows it and must
    // not destroy it.
    for (int i = 0; i < VARNEL_sk_count(ctx->policies); i++) {
        const auto* p = static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(ctx->policies, i));
        if (OBJ_compare(requested, p) == 0)
            return p;
    }
    TS_FAIL(TS_R_UNACCEPTABLE_POLICY);
    reject(ctx, "Requested policy is not supported.", TS_FAIL_UNACCEPTED_POLICY);
    return nullptr;
}

// Fills the info in step by step and returns false at the first failure, leaving it half filled
// for ts_RESP_create_tst_info to destroy. Version, policy, imprint, serial and time are mandatory;
// accuracy, ordering, nonce and TSA name depend on the settings or the request.
bool fill_tst_info(TS_RESP_CTX* ctx, TS_TST_INFO* info, const ASN1_OBJECT* policy) {
    TS_REQ* req = ctx->request;
    if (!TS_TST_INFO_assign_version(info, 1) || !TS_TST_INFO_set_policy_id(info, policy) ||
        !TS_TST_INFO_set_msg_imprint(info, req->msg_imprint))
        return false;
    ASN1_INTEGER* serial = tamzel::call(ctx->serial_cb, ctx, ctx->serial_cb_data);
    if (serial == nullptr)
        return false;
    const bool numbered = TS_TST_INFO_set_serial(info, serial);
    // The setter stored a copy, so the callback's integer is destroyed on success and failure
    // alike.
    ASN1_INTEGER_destroy(serial);
    if (!numbered)
        return false;
    int64_t sec = 0;
    int32_t usec = 0;
    if (!tamzel::call(ctx->time_cb, ctx, ctx->time_cb_data, &sec, &usec))
        return false;
    ASN1_GENERALIZEDTIME* gtime =
        TS_RESP_set_genTime_with_precision(nullptr, sec, usec, ctx->clock_precision_digits);
    if (gtime == nullptr)
        return false;
    // The new time is moved in without another copy, so whatever the info held before has to be
    // released here.
    ASN1_GENERALIZEDTIME_destroy(info->time);
    info->time = gtime;
    // With no part configured the accuracy stays absent from the token info instead of being
    // written as an empty one.
    if (ctx->seconds != nullptr || ctx->millis != nullptr || ctx->micros != nullptr) {
        TS_ACCURACY* acc = TS_ACCURACY_create();
        const bool ok = acc != nullptr && (ctx->seconds == nullptr || TS_ACCURACY_set_seconds(acc, ctx->seconds)) &&
                        TS_ACCURACY_set_millis(acc, ctx->millis) && TS_ACCURACY_set_micros(acc, ctx->micros);
        if (!ok) {
            TS_ACCURACY_destroy(acc);
            return false;
        }
        TS_ACCURACY_destroy(info->accuracy);
        info->accuracy = acc;
    }
    if ((ctx->flags & TS_RESP_FLAG_ORDERING) && !TS_TST_INFO_assign_ordering(info, 1))
        return false;
    // The nonce is echoed only when the request carried one, so the client can match the answer to
    // its request.
    if (req->nonce != nullptr && !TS_TST_INFO_set_nonce(info, req->nonce))
        return false;
    if (ctx->flags & TS_RESP_FLAG_TSA_NAME) {
        GENERAL_NAME* tsa = GENERAL_NAME_create();
        if (tsa == nullptr)
            return false;
        tsa->type = GEN_DIRNAME;
        if ((tsa->d.directoryName = X509_NAME_clone(X509_get0_subject(ctx->signer_cert))) == nullptr) {
            GENERAL_NAME_release(tsa);
            return false;
        }
        // The finished name is moved in, and the info owns it from here on.
        GENERAL_NAME_release(info->tsa);
        info->tsa = tsa;
    }
    return true;
}

bool ts_RESP_create_tst_info(TS_RESP_CTX* ctx, const ASN1_OBJECT* policy) {
    TS_TST_INFO* info = TS_TST_INFO_create();
    if (info == nullptr || !fill_tst_info(ctx, info, policy)) {
        TS_TST_INFO_destroy(info);
        TS_FAIL(TS_R_TST_INFO_SETUP_ERROR);
        // Changes the status only if it is still granted, so a more exact text set by the serial
        // or time callback survives.
        TS_RESP_CTX_set_status_info_if_granted(ctx, TS_STATUS_REJECTION, "Error during TSTInfo generation.");
        return false;
    }
    // Stored in the context before the extensions are processed, so that an extension callback can
    // reach the info through TS_RESP_CTX_tst_info_of and change it before it is signed.
    ctx->tst_info = info;
    return true;
}

bool ts_RESP_process_extensions(TS_RESP_CTX* ctx) {
    const VARNEL_PTR_STACK* exts = ctx->request->extensions;
    for (int i = 0; i < VARNEL_sk_count(exts); i++) {
        auto* ext = static_cast<X509_EXTENSION*>(VARNEL_sk_value(exts, i));
        // The callback is expected to set its own status before returning 0. If it leaves the
        // status granted, TS_RESP_create_response replaces it with a general rejection.
        if (!tamzel::call(ctx->extension_cb, ctx, ext, ctx->extension_cb_data))
            return false;
    }
    return true;
}

// A DER value added to the signer info as a signed attribute of type
// SEQUENCE.
template <class T>
bool add_sequence_attr(PKCS7_SIGNER_INFO* si, int nid, const T* value, int (*encode)(const T*, unsigned char**)) {
    // Starting from null makes the encoder allocate the buffer, which this function must then free
    // or hand on.
    unsigned char* der = nullptr;
    const int n = encode(value, &der);
    ASN1_STRING* seq = n > 0 ? ASN1_STRING_type_new(V_ASN1_SEQUENCE) : nullptr;
    if (seq == nullptr) {
        VARL_free(der);
        return false;
    }
    // From here seq owns the DER buffer, so the failure path below frees just seq. Once the
    // attribute is added, the signer info owns seq.
    ASN1_STRING_adopt(seq, der, n);
    if (!PKCS7_add_signed_attr(si, nid, V_ASN1_SEQUENCE, seq)) {
        ASN1_STRING_destroy(seq);
        return false;
    }
    return true;
}

// The signing-certificate attribute: version 1 (SHA-1) unless another ESS
// digest is set. The signer is named without issuer and serial.
bool ess_add_signing_cert(TS_RESP_CTX* ctx, PKCS7_SIGNER_INFO* si) {
    // The further certificates are named in the attribute only when the chain flag is set;
    // otherwise it covers the signer alone.
    const VARNEL_PTR_STACK* chain = (ctx->flags & TS_RESP_FLAG_ESS_CHAIN) ? ctx->certs : nullptr;
    const EVP_MD* md = ctx->ess_cert_id_digest;
    if (md == nullptr || EVP_MD_matches_name(md, "SHA1")) {
        ESS_SIGNING_CERT* sc = VARL_ESS_signing_cert_new_init(ctx->signer_cert, chain, 0);
        const bool ok = sc != nullptr &&
                        add_sequence_attr(si, NID_id_smime_aa_signingCertificate, sc, ESS_SIGNING_CERT_encode);
        // The attribute holds the encoded bytes, so the structure is released whether or not it
        // was added.
        ESS_SIGNING_CERT_release(sc);
        if (!ok)
            TS_FAIL(TS_R_ESS_ADD_SIGNING_CERT_ERROR);
        return ok;
    }
    ESS_SIGNING_CERT_V2* sc = VARL_ESS_signing_cert_v2_new_init(md, ctx->signer_cert, chain, 0);
    const bool ok = sc != nullptr &&
                    add_sequence_attr(si, NID_id_smime_aa_signingCertificateV2, sc, ESS_SIGNING_CERT_V2_encode);
    ESS_SIGNING_CERT_V2_release(sc);
    if (!ok)
        TS_FAIL(TS_R_ESS_ADD_SIGNING_CERT_V2_ERROR);
    return ok;
}

// The inner content: id-smime-ct-TSTInfo with an empty OCTET STRING, which
// the content processing fills with the token info's DER.
bool set_tst_info_content(PKCS7* token) {
    PKCS7* inner = PKCS7_create();
    ASN1_TYPE* value = ASN1_TYPE_create();
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_create();
    // The three parts are still separate here, so each is released by itself. Once joined below,
    // inner owns the value and the value owns the string, and destroying inner covers them.
    if (inner == nullptr || value == nullptr || os == nullptr) {
        PKCS7_destroy(inner);
        ASN1_TYPE_destroy(value);
        ASN1_OCTET_STRING_destroy(os);
        return false;
    }
    ASN1_TYPE_assign(value, V_ASN1_OCTET_STRING, os);
    PKCS7_set_other_type(inner, NID_id_smime_ct_TSTInfo, value);
    if (!PKCS7_set_content(token, inner)) {
        PKCS7_destroy(inner);
        return false;
    }
    return true;
}

// The token info written through the content chain and the signature made.
bool sign_content(PKCS7* token, const TS_TST_INFO* info) {
    BIO* chain = PKCS7_dataInit(token, nullptr);
    if (chain == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The write must finish before PKCS7_dataFinal, which takes the digest gathered along the
    // chain and makes the signature from it.
    const bool ok = TS_TST_INFO_to_der_bio(chain, info) > 0 && PKCS7_dataFinal(token, chain) > 0;
    BIO_release_chain(chain);
    if (!ok)
        TS_FAIL(TS_R_TS_DATASIGN);
    return ok;
}

bool sign_token(TS_RESP_CTX* ctx, PKCS7* token, const EVP_MD* md) {
    // Signed data whose content is something other than plain data uses version 3.
    if (!PKCS7_set_type(token, NID_pkcs7_signed) || !ASN1_INTEGER_assign_long(token->d.sign->version, 3))
        return false;
    // Certificates go into the token only if the client asked for them: the signer's first, then
    // the configured list.
    if (ctx->request->cert_req) {
        if (!PKCS7_add_certificate(token, ctx->signer_cert))
            return false;
        for (int i = 0; i < VARNEL_sk_count(ctx->certs); i++)
            if (!PKCS7_add_certificate(token, static_cast<X509*>(VARNEL_sk_value(ctx->certs, i))))
                return false;
    }
    // The signer info returned belongs to the token and is not released here, even when a later
    // step fails.
    PKCS7_SIGNER_INFO* si = PKCS7_add_signature(token, ctx->signer_cert, ctx->signer_key, md);
    if (si == nullptr) {
        TS_FAIL(TS_R_PKCS7_ADD_SIGNATURE_ERROR);
        return false;
    }
    if (!PKCS7_add_signed_attr(si, kNidContentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_id_smime_ct_TSTInfo))) {
        TS_FAIL(TS_R_PKCS7_ADD_SIGNED_ATTR_ERROR);
        return false;
    }
    // The order matters: the signature covers the signed attributes, so they must be in place
    // before the content is written and signed.
    return ess_add_signing_cert(ctx, si) && set_tst_info_content(token) && sign_content(token, ctx->tst_info);
}

bool ts_RESP_sign(TS_RESP_CTX* ctx) {
    // The locals are declared ahead of the first goto because C++ forbids jumping over their
    // initialisation.
    bool ok = false;
    PKCS7* token = nullptr;
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = ctx->signer_md;
    if (ctx->signer_cert == nullptr || ctx->signer_key == nullptr ||
        !X509_check_private_key(ctx->signer_cert, ctx->signer_key)) {
        TS_FAIL(TS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        goto done;
    }
    if ((token = PKCS7_new_ex(ctx->libctx, ctx->propq)) == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // A provider's digest is used as it is; the built-in records are
    // fetched again within the responder's context and query.
    if (md == nullptr || EVP_MD_provider_of(md) == nullptr) {
        // fetched holds the reference this function must release, while md may just borrow the
        // digest from the context. With no digest set, SHA256 is obtained.
        fetched = EVP_MD_obtain(ctx->libctx, md != nullptr ? EVP_MD_name_of(md) : "SHA256", ctx->propq);
        if ((md = fetched) == nullptr)
            goto done;
    }
    if (!sign_token(ctx, token, md))
        goto done;
    // The response takes over the token and the info. Both references are cleared next, otherwise
    // the cleanup below and forget_call would destroy objects the response now owns.
    TS_RESP_attach_token(ctx->response, token, ctx->tst_info);
    token = nullptr;
    ctx->tst_info = nullptr;
    ok = true;
done:
    if (!ok)
        TS_RESP_CTX_set_status_info_if_granted(ctx, TS_STATUS_REJECTION, "Error during signature generation.");
    PKCS7_destroy(token);
    EVP_MD_release(fetched);
    return ok;
}

// Clears what belongs to one request and leaves the settings alone, so a context can answer many
// requests in turn. Setting the pointers to null makes a repeated call harmless.
void forget_call(TS_RESP_CTX* ctx) {
    TS_REQ_destroy(ctx->request);
    ctx->request = nullptr;
    TS_RESP_destroy(ctx->response);
    ctx->response = nullptr;
    TS_TST_INFO_destroy(ctx->tst_info);
    ctx->tst_info = nullptr;
}

bool answer(TS_RESP_CTX* ctx, BIO* req_bio) {
    // The response comes first because the status functions used by the later steps write into it.
    if ((ctx->response = TS_RESP_create()) == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    if ((ctx->request = TS_REQ_from_der_bio(req_bio, nullptr)) == nullptr) {
        TS_RESP_CTX_set_status_info(ctx, TS_STATUS_REJECTION, "Bad request format or system error.");
        TS_RESP_CTX_add_failure_info(ctx, TS_FAIL_BAD_DATA_FORMAT);
        return false;
    }
    // The status starts as granted and the later steps can only turn it into a refusal. The
    // set_status_info_if_granted calls depend on this start to tell whether a reason was already
    // given.
    if (!TS_RESP_CTX_set_status_info(ctx, TS_STATUS_GRANTED, nullptr) || !ts_RESP_screen_request(ctx))
        return false;
    const ASN1_OBJECT* policy = ts_RESP_get_policy(ctx);
    // The policy goes into the token info, the extension callbacks see that info, and signing
    // encodes it, so these steps can't be reordered.
    return policy != nullptr && ts_RESP_create_tst_info(ctx, policy) && ts_RESP_process_extensions(ctx) &&
           ts_RESP_sign(ctx);
}

// Another status, such as one set by a callback, counts as already decided and is left alone.
bool granted(const TS_RESP* resp) { return ASN1_INTEGER_value(resp->status_info->status) == TS_STATUS_GRANTED; }

}  // namespace

extern "C" {

TS_RESP_CTX* TS_RESP_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The zeroed memory leaves the lists, keys, flags and accuracy empty, so just the three
    // callbacks need a default.
    auto* ctx = static_cast<TS_RESP_CTX*>(VARL_zalloc(sizeof(TS_RESP_CTX)));
    if (ctx == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) {
        VARL_free(ctx);
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The library context is borrowed: TS_RESP_CTX_destroy does not release it, so it must outlive
    // this one.
    ctx->libctx = libctx;
    ctx->serial_cb = def_serial_cb;
    ctx->time_cb = def_time_cb;
    ctx->extension_cb = def_ext_refuse_cb;
    return ctx;
}

TS_RESP_CTX* TS_RESP_CTX_create(void) { return TS_RESP_CTX_new_ex(nullptr, nullptr); }

void TS_RESP_CTX_destroy(TS_RESP_CTX* ctx) {
    if (ctx == nullptr)
        return;
    forget_call(ctx);
    VARL_free(ctx->propq);
    X509_release(ctx->signer_cert);
    EVP_PKEY_release(ctx->signer_key);
    VARNEL_sk_release_all(ctx->certs, release_cert);
    VARNEL_sk_release_all(ctx->policies, release_object);
    ASN1_OBJECT_destroy(ctx->default_policy);
    // Frees the list but not the digests, which TS_RESP_CTX_add_md stored as plain pointers. The
    // signer digest, the ESS digest and the callback data are likewise left to their owners.
    VARNEL_sk_release(ctx->mds);
    ASN1_INTEGER_destroy(ctx->seconds);
    ASN1_INTEGER_destroy(ctx->millis);
    ASN1_INTEGER_destroy(ctx->micros);
    VARL_free(ctx);
}

int TS_RESP_CTX_set_signer_cert(TS_RESP_CTX* ctx, X509* signer) {
    // Accepts exactly 1, so another nonzero result or an error code also counts as unsuitable. The
    // old signer stays in place on failure.
    if (X509_test_purpose(signer, X509_PURPOSE_TIMESTAMP_SIGN, 0) != 1) {
        TS_FAIL(TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE);
        return 0;
    }
    // The new reference is taken before the old one is dropped, so setting the same certificate
    // again can't free it.
    X509_add_ref(signer);
    X509_release(ctx->signer_cert);
    ctx->signer_cert = signer;
    return 1;
}

int TS_RESP_CTX_use_signer_key(TS_RESP_CTX* ctx, EVP_PKEY* key) {
    EVP_PKEY_add_ref(key);
    EVP_PKEY_release(ctx->signer_key);
    ctx->signer_key = key;
    return 1;
}

int TS_RESP_CTX_use_signer_digest(TS_RESP_CTX* ctx, const EVP_MD* md) {
    // Stores the pointer without taking a reference, so the digest must outlive the context. NULL
    // goes back to the SHA256 default of ts_RESP_sign.
    ctx->signer_md = md;
    return 1;
}

int TS_RESP_CTX_use_ess_cert_id_digest(TS_RESP_CTX* ctx, const EVP_MD* md) {
    // Borrowed in the same way. NULL, like SHA1, selects version 1 of the signing-certificate
    // attribute in ess_add_signing_cert.
    ctx->ess_cert_id_digest = md;
    return 1;
}

int TS_RESP_CTX_set_def_policy(TS_RESP_CTX* ctx, const ASN1_OBJECT* policy) {
    ASN1_OBJECT* copy = OBJ_dup(policy);
    if (copy == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ASN1_OBJECT_destroy(ctx->default_policy);
    ctx->default_policy = copy;
    return 1;
}

int TS_RESP_CTX_use_certs(TS_RESP_CTX* ctx, const VARNEL_PTR_STACK* certs) {
    // The old list goes before the new one is copied, so a failed copy leaves the context with no
    // extra certificates.
    VARNEL_sk_release_all(ctx->certs, release_cert);
    ctx->certs = nullptr;
    if (certs == nullptr)
        return 1;
    if ((ctx->certs = VARNEL_sk_dup(certs)) == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The duplicated list shares its certificates with the caller's, so each entry needs a
    // reference of its own to balance release_cert.
    for (int i = 0; i < VARNEL_sk_count(ctx->certs); i++)
        X509_add_ref(static_cast<X509*>(VARNEL_sk_value(ctx->certs, i)));
    return 1;
}

int TS_RESP_CTX_add_policy(TS_RESP_CTX* ctx, const ASN1_OBJECT* policy) {
    ASN1_OBJECT* copy = OBJ_dup(policy);
    // The list is created with the first policy. If appending fails, the copy belongs to nobody
    // yet and is destroyed here.
    if (copy == nullptr || (ctx->policies == nullptr && (ctx->policies = VARNEL_sk_create_empty()) == nullptr) ||
        !VARNEL_sk_append(ctx->policies, copy)) {
        ASN1_OBJECT_destroy(copy);
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int TS_RESP_CTX_add_md(TS_RESP_CTX* ctx, const EVP_MD* md) {
    // Keeps the digest's pointer, not a copy, so the digest must outlive the context.
    if ((ctx->mds == nullptr && (ctx->mds = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(ctx->mds, md)) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int TS_RESP_CTX_set_accuracy(TS_RESP_CTX* ctx, int secs, int millis, int micros) {
    ASN1_INTEGER** parts[] = {&ctx->seconds, &ctx->millis, &ctx->micros};
    const int values[] = {secs, millis, micros};
    // Clearing the three parts first means a zero leaves its part absent: 1, 0, 500 stores seconds
    // and micros but no millis, and three zeros remove the accuracy from later tokens.
    for (ASN1_INTEGER** p : parts) {
        ASN1_INTEGER_destroy(*p);
        *p = nullptr;
    }
    for (int i = 0; i < 3; i++) {
        if (values[i] == 0)
            continue;
        if ((*parts[i] = ASN1_INTEGER_create()) == nullptr || !ASN1_INTEGER_assign_long(*parts[i], values[i])) {
            // Clears the parts already set as well, so a failure leaves no accuracy at all instead
            // of half of one.
            for (ASN1_INTEGER** p : parts) {
                ASN1_INTEGER_destroy(*p);
                *p = nullptr;
            }
            TS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    return 1;
}

// Flags are added to those already set; a flag can't be cleared through this call.
void TS_RESP_CTX_or_flags(TS_RESP_CTX* ctx, int flags) { ctx->flags |= static_cast<uint32_t>(flags); }

int TS_RESP_CTX_use_clock_precision_digits(TS_RESP_CTX* ctx, unsigned int digits) {
    // The same limit TS_RESP_set_genTime_with_precision applies. A larger value leaves the old
    // setting in place.
    if (digits > 6)
        return 0;
    ctx->clock_precision_digits = digits;
    return 1;
}

void TS_RESP_CTX_install_serial_cb(TS_RESP_CTX* ctx, TS_SERIAL_FN cb, void* arg) {
    // The argument is stored with its callback and passed back unchanged; the context does not own
    // it.
    ctx->serial_cb = cb;
    ctx->serial_cb_data = arg;
}

void TS_RESP_CTX_install_time_cb(TS_RESP_CTX* ctx, TS_TIME_FN cb, void* arg) {
    ctx->time_cb = cb;
    ctx->time_cb_data = arg;
}

void TS_RESP_CTX_install_extension_cb(TS_RESP_CTX* ctx, TS_EXTENSION_FN cb, void* arg) {
    ctx->extension_cb = cb;
    ctx->extension_cb_data = arg;
}

int TS_RESP_CTX_set_status_info(TS_RESP_CTX* ctx, int status, const char* text) {
    TS_STATUS_INFO* si = TS_STATUS_INFO_create();
    ASN1_UTF8STRING* utf8 = nullptr;
    bool ok = si != nullptr && TS_STATUS_INFO_assign_status(si, status);
    if (ok && text != nullptr) {
        ok = (utf8 = ASN1_UTF8STRING_create()) != nullptr &&
             ASN1_STRING_set(utf8, text, static_cast<int>(std::strlen(text))) &&
             (si->text = VARNEL_sk_create_empty()) != nullptr && VARNEL_sk_append(si->text, utf8);
        // The status record's text list now owns the string, so clearing utf8 keeps the cleanup
        // below from destroying it twice.
        if (ok)
            utf8 = nullptr;
    }
    // The response gets a copy, which is why the local record is destroyed on both outcomes.
    ok = ok && TS_RESP_set_status_info(ctx->response, si);
    ASN1_UTF8STRING_destroy(utf8);
    TS_STATUS_INFO_destroy(si);
    if (!ok) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int TS_RESP_CTX_set_status_info_if_granted(TS_RESP_CTX* ctx, int status, const char* text) {
    // Keeping an earlier refusal counts as success, so the first and most exact reason reaches the
    // client.
    if (!granted(ctx->response))
        return 1;
    return TS_RESP_CTX_set_status_info(ctx, status, text);
}

int TS_RESP_CTX_add_failure_info(TS_RESP_CTX* ctx, int failure) {
    TS_STATUS_INFO* si = ctx->response->status_info;
    // The bit string is created with the first failure bit; further calls add bits to the same
    // one. The response must already have a status record.
    if ((si->failure_info == nullptr && (si->failure_info = ASN1_BIT_STRING_create()) == nullptr) ||
        !ASN1_BIT_STRING_set_bit(si->failure_info, failure, 1)) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Meant for callbacks: the request exists only while TS_RESP_create_response runs and is null
// outside it.
TS_REQ* TS_RESP_CTX_request_of(TS_RESP_CTX* ctx) { return ctx->request; }
TS_TST_INFO* TS_RESP_CTX_tst_info_of(TS_RESP_CTX* ctx) { return ctx->tst_info; }

TS_RESP* TS_RESP_create_response(TS_RESP_CTX* ctx, BIO* req_bio) {
    forget_call(ctx);
    // A refused request still yields a response, one that carries the rejection. The result is
    // null only when no response could be created or the rejection could not be written into it.
    if (!answer(ctx, req_bio)) {
        TS_FAIL(TS_R_RESPONSE_SETUP_ERROR);
        if (ctx->response != nullptr &&
            !TS_RESP_CTX_set_status_info_if_granted(ctx, TS_STATUS_REJECTION, "Error during response generation.")) {
            TS_RESP_destroy(ctx->response);
            ctx->response = nullptr;
        }
    }
    TS_RESP* resp = ctx->response;
    // Detaches the response before forget_call, which would otherwise destroy it. The caller owns
    // the result.
    ctx->response = nullptr;
    forget_call(ctx);
    return resp;
}

}  // extern "C"
