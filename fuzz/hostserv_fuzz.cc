// The host:service parser: a text that splits is joined again from its
// parts (brackets around a host with a colon) and must split into the same
// parts, an absent part staying absent. The first byte picks the priority.
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

char kAbsent[] = "(absent)";

struct Split {
    char* host = kAbsent;
    char* service = kAbsent;
    int ok = 0;
    Split(const std::string& text, int prio) { ok = BIO_parse_hostserv(text.c_str(), &host, &service, prio); }
    ~Split() {
        if (host != kAbsent) VARL_free(host);
        if (service != kAbsent) VARL_free(service);
    }
    static std::string show(const char* p) { return p == kAbsent ? "(absent)" : p ? std::string("=") + p : "(null)"; }
};

}  // namespace

TAMZEL_FUZZ_TARGET(hostserv) {
    if (size < 1 || size > 1024) return 0;
    const int prio = data[0] & 1 ? BIO_PARSE_PRIO_SERV : BIO_PARSE_PRIO_HOST;
    const std::string text = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();
    Split a(text, prio);
    if (a.ok) {
        FUZZ_CHECK(a.host != kAbsent || a.service != kAbsent);
        std::string host = a.host == kAbsent || !a.host ? "" : a.host;
        if (host.find(':') != std::string::npos || (!host.empty() && host[0] == '[')) host = "[" + host + "]";
        std::string again;
        int prio2 = prio;
        if (a.host == kAbsent) {
            again = a.service ? a.service : "";
            prio2 = BIO_PARSE_PRIO_SERV;
        } else if (a.service == kAbsent) {
            again = host;
            prio2 = BIO_PARSE_PRIO_HOST;
        } else {
            again = host + ":" + (a.service ? a.service : "");
        }
        Split b(again, prio2);
        FUZZ_CHECK(b.ok == 1);
        FUZZ_CHECK(Split::show(a.host) == Split::show(b.host));
        FUZZ_CHECK(Split::show(a.service) == Split::show(b.service));
    } else {
        // A failed split leaves both outputs as they were.
        FUZZ_CHECK(a.host == kAbsent && a.service == kAbsent);
    }
    ERR_empty_queue();
    return 0;
}
