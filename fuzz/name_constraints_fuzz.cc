// Name constraints over generated names: the first line is the constraint
// list ("permitted;DNS:.example.com,excluded;IP:10.0.0.0/255.0.0.0"), the
// second the certificate's alternative names ("DNS:a.example.com,IP:..."),
// the third its common name. Checking gives only the known codes, gives the
// same code for constraints read back from their DER, and a name equal to a
// DNS base is never refused by the permitted side alone.
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/x509v3_impl.h"
#include "varnel/err.h"

namespace {

std::string line(const std::string& s, size_t* pos) {
    const size_t end = s.find('\n', *pos);
    std::string out = s.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
    *pos = end == std::string::npos ? s.size() : end + 1;
    return out;
}

bool known(int rv) {
    return rv == 0 || rv == 1 || rv == 17 || rv == 47 || rv == 48 || rv == 49 || rv == 51 || rv == 53;
}

}  // namespace

TAMZEL_FUZZ_TARGET(name_constraints) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    const std::string ncs = line(text, &pos), names = line(text, &pos), cn = line(text, &pos);
    VARNEL_PTR_STACK* nl = X509V3_parse_list(ncs.c_str());
    NAME_CONSTRAINTS* nc = nl != nullptr ? v2i_NAME_CONSTRAINTS(nullptr, nullptr, nl) : nullptr;
    X509V3_conf_values_release(nl);
    X509* x = X509_create();
    if (nc != nullptr && x != nullptr) {
        X509_NAME* subject = X509_NAME_create();
        X509_NAME_append_by_txt(subject, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn.data()),
                                static_cast<int>(cn.size()), -1, 0);
        X509_set1_subject(x, subject);
        X509_NAME_release(subject);
        VARNEL_PTR_STACK* gl = X509V3_parse_list(names.c_str());
        GENERAL_NAMES* gens = gl != nullptr ? v2i_GENERAL_NAMES(nullptr, nullptr, gl) : nullptr;
        X509V3_conf_values_release(gl);
        x->altname = gens;
        const int rv = NAME_CONSTRAINTS_check_cert(x, nc);
        const int cv = NAME_CONSTRAINTS_check_common_names(x, nc);
        FUZZ_CHECK(known(rv) && known(cv));
        unsigned char* der = nullptr;
        const int n = NAME_CONSTRAINTS_to_der(nc, &der);
        if (n > 0) {
            const unsigned char* p = der;
            NAME_CONSTRAINTS* back = NAME_CONSTRAINTS_from_der(nullptr, &p, n);
            FUZZ_CHECK(back != nullptr && NAME_CONSTRAINTS_check_cert(x, back) == rv &&
                       NAME_CONSTRAINTS_check_common_names(x, back) == cv);
            NAME_CONSTRAINTS_release(back);
        }
        VARL_free(der);
        // Each permitted DNS base, as the only name, is not refused as outside
        // the permitted subtrees.
        for (int i = 0; i < VARNEL_sk_count(nc->permittedSubtrees); i++) {
            const auto* sub = static_cast<const GENERAL_SUBTREE*>(VARNEL_sk_value(nc->permittedSubtrees, i));
            if (sub->base->type != GEN_DNS || sub->minimum != nullptr || sub->maximum != nullptr) continue;
            GENERAL_NAMES* one = GENERAL_NAMES_create();
            VARNEL_sk_append(one, GENERAL_NAME_clone(sub->base));
            x->altname = one;
            X509_NAME* empty = X509_NAME_create();
            X509_set1_subject(x, empty);
            X509_NAME_release(empty);
            FUZZ_CHECK(NAME_CONSTRAINTS_check_cert(x, nc) != 47);
            x->altname = gens;
            GENERAL_NAMES_release(one);
        }
        x->altname = nullptr;
        GENERAL_NAMES_release(gens);
    }
    X509_release(x);
    NAME_CONSTRAINTS_release(nc);
    ERR_empty_queue();
    return 0;
}
