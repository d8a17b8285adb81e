// The file lookup: loads every certificate and CRL of a PEM or DER file
// into the store when told to; it keeps no state of its own.
#include "crypto/x509/x509_store_local.h"
#include "internal/services.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "varnel/pem.h"

namespace {

// Reads certificates and CRLs from files and adds them to the lookup's store. The control
// functions choose a loader by file type: PEM goes to the combined loader, which takes both kinds
// of object, and other types go to the certificate loader. Loaders return a count that the control
// functions reduce to 1 or 0. The loops that read PEM objects one by one can only end on a failed
// read or a refused object, so they use newest_is_end_of_pem to tell a normal end of file from a
// real error.
bool newest_is_end_of_pem() {
    uint32_t code = ERR_peek_newest_code();
    return ERR_LIBRARY_ID(code) == ERR_LIB_PEM && ERR_REASON_ID(code) == PEM_R_NO_START_LINE;
}

// A null name is reported like a file that cannot be opened. The caller must release the returned
// BIO.
BIO* open_file(const char* file, const char* function) {
    BIO* in = file != nullptr ? BIO_new_file(file, "r") : nullptr;
    if (in == nullptr)
        VARL_RAISE_AS(function, ERR_LIB_X509, ERR_R_SYS_LIB);
    return in;
}

// Gives X509_from_der the untyped signature that ASN1_decode_bio expects.
void* x509_d2i(void** a, const unsigned char** in, long len) {
    return X509_from_der(reinterpret_cast<X509**>(a), in, len);
}

int by_file_ctrl_ex(X509_LOOKUP* lookup, int cmd, const char* argp, long argl, char**, VARL_LIBRARY_CONTEXT* libctx,
                    const char* propq) {
    if (cmd != X509_CTRL_LOAD_FILE)
        return 0;
    if (argl == X509_FILE_DEFAULT) {
        tamzel::x509::DefaultLocation file(X509_cert_file_env_name(), X509_default_cert_file_name());
        int ok = file.get() != nullptr &&
                 X509_load_cert_crl_file_ex(lookup, file.get(), X509_FILE_PEM, libctx, propq) != 0;
        if (!ok)
            VARL_RAISE_AS("by_file_ctrl_ex", ERR_LIB_X509, X509_R_LOADING_DEFAULTS);
        return ok;
    }
    if (argl == X509_FILE_PEM)
        return X509_load_cert_crl_file_ex(lookup, argp, X509_FILE_PEM, libctx, propq) != 0 ? 1 : 0;
    // Types other than PEM and DER also arrive here and are rejected by the certificate loader.
    return X509_load_cert_file_ex(lookup, argp, static_cast<int>(argl), libctx, propq) != 0 ? 1 : 0;
}

int by_file_control(X509_LOOKUP* lookup, int cmd, const char* argp, long argl, char** ret) {
    return by_file_ctrl_ex(lookup, cmd, argp, argl, ret, nullptr, nullptr);
}

// The create and free slots are null because this lookup has no method_data, and the search slots
// are null because loaded objects are found in the store itself.
const X509_LOOKUP_METH kFileMethod = {
    const_cast<char*>("Load file into cache"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    by_file_control,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    by_file_ctrl_ex,
};

}  // namespace

extern "C" {

const X509_LOOKUP_METH* X509_LOOKUP_file_meth(void) { return &kFileMethod; }

X509* X509_read_der_bio(BIO* bp, X509** x) {
    // Decoding goes into a separate pointer, so a failed read leaves the caller's *x as it was.
    X509* fresh = nullptr;
    X509* r = static_cast<X509*>(ASN1_decode_bio(nullptr, x509_d2i, bp, reinterpret_cast<void**>(&fresh)));
    if (r != nullptr && x != nullptr) {
        // The old certificate is released only after a successful decode. Afterwards *x and the
        // return value are the same object with a single reference, so it must be released once.
        X509_release(*x);
        *x = r;
    }
    return r;
}

int X509_load_cert_file_ex(X509_LOOKUP* lookup, const char* file, int type, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq) {
    static const char kFn[] = "X509_load_cert_file_ex";
    BIO* in = open_file(file, kFn);
    if (in == nullptr)
        return 0;
    int count = 0;
    X509* x = nullptr;
    if (type != X509_FILE_PEM && type != X509_FILE_DER) {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    } else if ((x = X509_create_ex(libctx, propq)) == nullptr) {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    } else if (type == X509_FILE_PEM) {
        for (;;) {
            // A mark per read lets the expected end-of-file error be removed without touching
            // errors queued earlier.
            ERR_place_mark();
            if (PEM_read_bio_trusted_cert(in, &x, nullptr, const_cast<char*>("")) == nullptr) {
                // In a file of three certificates the fourth read finds no start line while count
                // is 3, so the error is dropped and 3 is returned. In a file without any, count is
                // 0 and the error stays.
                if (newest_is_end_of_pem() && count > 0) {
                    ERR_unwind_to_mark();
                } else {
                    ERR_drop_last_mark();
                    count = 0;
                }
                break;
            }
            ERR_drop_last_mark();
            if (!X509_STORE_add_cert(lookup->store, x)) {
                // The result becomes 0, but certificates added in earlier rounds remain in the
                // store.
                count = 0;
                break;
            }
            count++;
            X509_release(x);
            // A null pointer makes the next read allocate a new certificate instead of reusing the
            // released one.
            x = nullptr;
        }
    } else if (X509_read_der_bio(in, &x) == nullptr) {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_ASN1_LIB);
    } else if (!varl_x509_attach_libctx(x, libctx, propq)) {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    } else {
        // A DER file gives one certificate, so the result of the add serves as the count. The
        // context had to be attached separately, as x509_d2i has no parameter for it.
        count = X509_STORE_add_cert(lookup->store, x);
    }
    X509_release(x);
    BIO_release(in);
    return count;
}

int X509_read_cert_file(X509_LOOKUP* lookup, const char* file, int type) {
    return X509_load_cert_file_ex(lookup, file, type, nullptr, nullptr);
}

int X509_load_crl_file(X509_LOOKUP* lookup, const char* file, int type) {
    static const char kFn[] = "X509_load_crl_file";
    BIO* in = open_file(file, kFn);
    if (in == nullptr)
        return 0;
    int count = 0;
    X509_CRL* crl = nullptr;
    if (type == X509_FILE_PEM) {
        // Only the errors of the last read go: those queued before stay.
        ERR_place_mark();
        // One mark covers the whole loop, so every way out must remove it exactly once, by
        // unwinding or dropping.
        for (;;) {
            if ((crl = PEM_read_bio_crl(in, nullptr, nullptr, const_cast<char*>(""))) == nullptr) {
                if (newest_is_end_of_pem() && count > 0) {
                    ERR_unwind_to_mark();
                } else {
                    ERR_drop_last_mark();
                    VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_PEM_LIB);
                    count = 0;
                }
                break;
            }
            int added = X509_STORE_add_crl(lookup->store, crl);
            // The local reference is given up whether or not the store accepted the CRL.
            X509_CRL_release(crl);
            if (!added) {
                ERR_drop_last_mark();
                count = 0;
                break;
            }
            count++;
        }
    } else if (type == X509_FILE_DER) {
        if ((crl = X509_CRL_read_der_bio(in, nullptr)) == nullptr) {
            VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_ASN1_LIB);
        } else {
            count = X509_STORE_add_crl(lookup->store, crl);
            X509_CRL_release(crl);
        }
    } else {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    }
    BIO_release(in);
    return count;
}

int X509_load_cert_crl_file_ex(X509_LOOKUP* lookup, const char* file, int type, VARL_LIBRARY_CONTEXT* libctx,
                               const char* propq) {
    static const char kFn[] = "X509_load_cert_crl_file_ex";
    // Only PEM can mix certificates and CRLs here; any other type is read as a single certificate.
    if (type != X509_FILE_PEM)
        return X509_load_cert_file_ex(lookup, file, type, libctx, propq);
    BIO* in = open_file(file, kFn);
    if (in == nullptr)
        return 0;
    // The whole file is parsed before anything is added, so a file that fails to parse leaves the
    // store unchanged, unlike the loops that add each object as it is read.
    VARNEL_PTR_STACK* infos = PEM_X509_INFO_read_bio_ex(in, nullptr, nullptr, const_cast<char*>(""), libctx, propq);
    BIO_release(in);
    if (infos == nullptr) {
        VARL_RAISE_AS(kFn, ERR_LIB_X509, ERR_R_PEM_LIB);
        return 0;
    }
    int count = 0;
    bool failed = false;
    // An entry may hold a certificate, a CRL, both or neither. The first refusal ends the loop,
    // but count keeps what was added: if the third of three certificates is refused, 2 is
    // returned.
    for (int i = 0; i < VARNEL_sk_count(infos) && !failed; i++) {
        auto* info = static_cast<X509_INFO*>(VARNEL_sk_value(infos, i));
        if (info->x509 != nullptr) {
            if (!X509_STORE_add_cert(lookup->store, info->x509))
                failed = true;
            else
                count++;
        }
        if (!failed && info->crl != nullptr) {
            if (!X509_STORE_add_crl(lookup->store, info->crl))
                failed = true;
            else
                count++;
        }
    }
    // Reached with 0 both when the file held neither kind of object and when the very first one
    // was refused.
    if (count == 0)
        VARL_RAISE_AS(kFn, ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
    // Releases the parsed objects along with the list, so info pointers must not be used after
    // this.
    VARNEL_sk_release_all(infos, [](void* p) { X509_INFO_destroy(static_cast<X509_INFO*>(p)); });
    return count;
}

int X509_read_cert_crl_file(X509_LOOKUP* lookup, const char* file, int type) {
    return X509_load_cert_crl_file_ex(lookup, file, type, nullptr, nullptr);
}

}  // extern "C"
