// Building extensions from configuration: the input is a configuration file
// whose section "ext" is built in test mode. Every extension built through a
// method with an ASN.1 item (not given as "DER:" or "ASN1:") must decode
// and encode again to its own bytes.
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/x509v3_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(x509v3_conf) {
    if (size > 4096) return 0;
    CONF* conf = NCONF_create(nullptr);
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    long eline = 0;
    if (conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, &eline) > 0) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
        X509V3_set_nconf(&ctx, conf);
        VARNEL_PTR_STACK* list = nullptr;
        X509V3_EXT_section_to_list(conf, &ctx, "ext", &list);
        VARNEL_sk_release_all(list, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
        const VARNEL_PTR_STACK* entries = NCONF_get_section(conf, "ext");
        for (int i = 0; i < VARNEL_sk_count(entries); i++) {
            const auto* c = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(entries, i));
            X509_EXTENSION* e = X509V3_EXT_nconf_int(conf, &ctx, "ext", c->name, c->value);
            if (e == nullptr) continue;
            // Values given as "DER:" or "ASN1:" bypass the method.
            std::string v = c->value;
            if (v.rfind("critical,", 0) == 0) {
                const size_t at = v.find_first_not_of(" \t\n\v\f\r", 9);
                v = at == std::string::npos ? std::string() : v.substr(at);
            }
            const bool generic = v.rfind("DER:", 0) == 0 || v.rfind("ASN1:", 0) == 0;
            const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(e);
            if (!generic && m != nullptr && m->it != nullptr) {
                void* d = X509V3_EXT_decode(e);
                FUZZ_CHECK(d != nullptr);
                unsigned char* der = nullptr;
                const int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(d), &der, m->it());
                FUZZ_CHECK(n == e->value.length && std::memcmp(der, e->value.data, static_cast<size_t>(n)) == 0);
                VARL_free(der);
                tamzel::x509v3::method_value_free(m, d);
            }
            X509_EXTENSION_release(e);
        }
    }
    BIO_release(in);
    NCONF_destroy(conf);
    ERR_empty_queue();
    return 0;
}
