// URL splitting: a URL that splits is put together again from its pieces and
// must split into the same pieces; the HTTP form agrees with the general one.
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/http.h"

namespace {

// Runs the input through the general URL parser and then through the HTTP one, and compares the
// results. Parts owns the seven strings the general split allocates and frees them when it leaves
// scope, so the target releases by hand just the two strings of the HTTP call. The first split,
// held in a, is the reference both for the rebuilt URL and for the HTTP form.
struct Parts {
    char* p[7] = {};  // scheme, user, host, port, path, query, fragment
    int port_num = -1;
    ~Parts() {
        for (char* s : p) VARL_free(s);
    }
    int split(const char* url) { return VARL_parse_url(url, &p[0], &p[1], &p[2], &p[3], &port_num, &p[4], &p[5], &p[6]); }
    // A null piece reads as "(null)", so same() tells it apart from an empty one.
    std::string at(int i) const { return p[i] ? p[i] : "(null)"; }
};

bool same(const Parts& a, const Parts& b) {
    for (int i = 0; i < 7; ++i)
        if (a.at(i) != b.at(i)) return false;
    return a.port_num == b.port_num;
}

}  // namespace

TAMZEL_FUZZ_TARGET(url) {
    if (size > 4096) return 0;
    const std::string url(reinterpret_cast<const char*>(data), size);
    Parts a;
    const int ok = a.split(url.c_str());
    if (!ok) {
        for (char* s : a.p) FUZZ_CHECK(s == nullptr);
    } else {
        // Absent pieces must come back as strings too; the rebuild below appends each without a
        // null test.
        for (char* s : a.p) FUZZ_CHECK(s != nullptr);
        FUZZ_CHECK(a.p[4][0] == '/');
        FUZZ_CHECK(a.port_num >= 0 && a.port_num <= 65535);
        std::string again;
        auto add = [&again](const char* piece, const char* sep_before, const char* sep_after) {
            again.append(sep_before).append(piece).append(sep_after);
        };
        // Separators return only where the input had them. Searching c_str() stops at the first
        // NUL, which is also where the parser's view of the input ends.
        if (std::strstr(url.c_str(), "://")) add(a.p[0], "", "://");
        if (std::strchr(url.c_str(), '@')) add(a.p[1], "", "@");
        add(a.p[2], "", "");
        add(a.p[3], ":", "");
        add(a.p[4], "", "");
        if (std::strchr(url.c_str(), '?')) add(a.p[5], "?", "");
        if (std::strchr(url.c_str(), '#')) add(a.p[6], "#", "");
        Parts b;
        FUZZ_CHECK(b.split(again.c_str()) == 1);
        FUZZ_CHECK(same(a, b));
    }
    // The HTTP form: the general split with an http or https scheme.
    int tls = -1;
    char* port = nullptr;
    char* host = nullptr;
    int port_num = -1;
    const int hok = VARL_HTTP_parse_url(url.c_str(), &tls, nullptr, &host, &port, &port_num, nullptr, nullptr, nullptr);
    if (hok) {
        FUZZ_CHECK(ok);
        FUZZ_CHECK(a.at(0).empty() || a.at(0) == "http" || a.at(0) == "https");
        FUZZ_CHECK(tls == (a.at(0) == "https"));
        FUZZ_CHECK(host != nullptr && a.at(2) == host);
        // A port piece of "0" is exempt from the comparison; otherwise text and number must both
        // agree.
        if (a.at(3) != "0") FUZZ_CHECK(port != nullptr && a.at(3) == port && port_num == a.port_num);
    } else {
        FUZZ_CHECK(!ok || !(a.at(0).empty() || a.at(0) == "http" || a.at(0) == "https"));
        FUZZ_CHECK(host == nullptr && port == nullptr);
    }
    VARL_free(host);
    VARL_free(port);
    ERR_empty_queue();
    return 0;
}
