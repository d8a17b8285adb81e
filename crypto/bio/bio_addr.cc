// Socket address records, lookup results, host:service parsing and the
// resolver over the calling task's socket library (IPv4 only).
#include "internal/bio_addr.h"

#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/runtime.h"
#include "internal/slots.h"
#include "varnel/crypto.h"

namespace {

// Turns host and service texts into lists of IPv4 address entries, and gives access to the address
// records themselves. BIO_parse_hostserv splits a combined text; BIO_lookup_ex resolves the two
// parts, with service_port supplying the port and wrap_address building one entry per host
// address. Lookups share these cells and run one at a time under lookup_lock, which is created on
// first use. Address records hold their port in network byte order, and port_of converts it for
// printing. The caller owns a returned list and releases it with BIO_ADDR_ENTRY_release.
TAMZEL_CELL(CRYPTO_ONCE_FLAG, lookup_once, CRYPTO_ONCE_INIT);
TAMZEL_CELL(int, lookup_lock_made, 0);
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, lookup_lock, nullptr);
// The address behind a lookup without a host name.
TAMZEL_CELL(uint32_t, fallback_address, 0);

// As a once-routine it returns nothing, so the flag records whether the lock could be created.
void make_lookup_lock() {
    *lookup_lock = CRYPTO_lock_create();
    *lookup_lock_made = *lookup_lock != nullptr;
}

// The high byte comes first: 0x01 and 0xBB give 443.
uint16_t port_of(const BIO_ADDR* a) { return static_cast<uint16_t>((a->port[0] << 8) | a->port[1]); }

BIO_ADDR_ENTRY* free_entries(BIO_ADDR_ENTRY* e) {
    while (e) {
        BIO_ADDR_ENTRY* next = e->next;
        VARL_free(e->address);
        VARL_free(e);
        e = next;
    }
    return nullptr;
}

// The port of a service text in network order, or 0 after recording why not.
bool service_port(const char* service, int socket_type, uint16_t* port_be) {
    // Base-10 conversion: leading white space and one sign are part of a
    // number.
    const char* p = service;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long v = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        digits = true;
        // Growth stops once v passes 65535, so a long digit string cannot overflow: 999999 stops
        // at 99999, which is still out of range.
        if (v <= 65535) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (!digits) {
        const char* proto = socket_type == 1 ? "tcp" : socket_type == 2 ? "udp" : nullptr;
        // Without digits the whole text, white space and sign included, is looked up as a name.
        // Socket types 1 and 2 narrow the search to tcp and udp; a null protocol accepts either.
        amiga::bsd_servent* se = tamzel::rt::getservbyname(service, proto);
        if (!se) {
            VARL_RAISE_DATA_AS("BIO_lookup_ex", ERR_LIB_SYS, tamzel::tamzel_get_errno(), "calling getservbyname()");
            return false;
        }
        *port_be = static_cast<uint16_t>(se->s_port);
        return true;
    }
    // Rejects trailing text such as "80x", and a negative, zero or too large number.
    if (*p != '\0' || v < 1 || v > 65535) {
        VARL_RAISE_AS("BIO_lookup_ex", ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE);
        return false;
    }
    // Stored high byte first whatever the machine's own order: 80 becomes 0x00, 0x50.
    const unsigned char be[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::memcpy(port_be, be, 2);
    return true;
}

// A new entry for one host address; NULL after recording the failure.
BIO_ADDR_ENTRY* wrap_address(int family, int length, const char* raw, int socket_type, uint16_t port_be) {
    auto* e = static_cast<BIO_ADDR_ENTRY*>(VARL_zalloc(sizeof(BIO_ADDR_ENTRY)));
    if (!e) {
        VARL_RAISE_AS("addrinfo_wrap", ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    e->family = family;
    e->socket_type = socket_type;
    // 6 and 17 are the IP protocol numbers of TCP and UDP.
    e->protocol = socket_type == 1 ? 6 : socket_type == 2 ? 17 : 0;
    e->address = BIO_ADDR_new();
    if (!e->address) {
        VARL_free(e);
        return nullptr;
    }
    // A host address of another family still gets an entry, but its record stays zeroed.
    if (family == BIO_FAMILY_INET && length == 4) {
        unsigned short p;
        std::memcpy(&p, &port_be, 2);
        BIO_ADDR_fill(e->address, BIO_FAMILY_INET, raw, 4, p);
    }
    return e;
}

// The part of a parsed text: a copy, or NULL for empty and "*".
bool put_part(char** out, const char* p, size_t n) {
    if (!out) return true;
    if (n == 0 || (n == 1 && p[0] == '*')) {
        *out = nullptr;
        return true;
    }
    *out = VARL_strndup(p, n);
    if (!*out) {
        VARL_RAISE_AS("BIO_parse_hostserv", ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

BIO_ADDR* BIO_ADDR_new(void) {
    auto* a = static_cast<BIO_ADDR*>(VARL_zalloc(sizeof(BIO_ADDR)));
    if (!a) VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
    return a;
}

void BIO_ADDR_destroy(BIO_ADDR* a) { VARL_free(a); }

void BIO_ADDR_reset(BIO_ADDR* a) { std::memset(a, 0, sizeof *a); }

// The port is stored as it comes, so the caller passes it in network order. Other families and
// lengths return 0 and leave the record as it was.
int BIO_ADDR_fill(BIO_ADDR* a, int family, const void* where, size_t wherelen, unsigned short port) {
    if (family != BIO_FAMILY_INET || wherelen != 4) return 0;
    std::memset(a, 0, sizeof *a);
    a->family = BIO_FAMILY_INET;
    std::memcpy(a->port, &port, 2);
    std::memcpy(a->address, where, 4);
    return 1;
}

int BIO_ADDR_from_sockaddr(BIO_ADDR* dst, const struct sockaddr* sa) {
    const auto* src = reinterpret_cast<const unsigned char*>(sa);
    // The family is the second byte of a BSD sockaddr, after the length byte. The copy below reads
    // a full BIO_ADDR, so sa must point to at least that many bytes.
    if (src[1] != BIO_FAMILY_INET) return 0;
    std::memcpy(dst, src, sizeof *dst);
    return 1;
}

int BIO_ADDR_get_family(const BIO_ADDR* a) { return a->family; }

int BIO_ADDR_get_raw_address(const BIO_ADDR* a, void* p, size_t* l) {
    if (a->family != BIO_FAMILY_INET) return 0;
    // Either pointer may be null, so a caller can ask for the length alone.
    if (p) std::memcpy(p, a->address, 4);
    if (l) *l = 4;
    return 1;
}

unsigned short BIO_ADDR_get_raw_port(const BIO_ADDR* a) {
    if (a->family != BIO_FAMILY_INET) return 0;
    unsigned short p;
    std::memcpy(&p, a->port, 2);
    return p;
}

// Gives each requested text as a new string for the caller to free, or none at all: if one fails,
// both are released and set to NULL. The unnamed flag has no effect; the host comes as dotted
// digits and the service as a decimal number.
int addr_strings(const BIO_ADDR* a, int, char** host, char** service) {
    if (host) {
        amiga::bsd_in_addr in;
        std::memcpy(&in.s_addr, a->address, 4);
        // inet_ntoa returns storage that a later call reuses, hence the copy.
        const char* t = tamzel::rt::inet_ntoa(in);
        *host = t ? VARL_strdup(t) : nullptr;
    }
    if (service) {
        // Room for the five digits of 65535 and the terminator.
        char buf[6];
        BIO_format_into(buf, sizeof buf, "%d", port_of(a));
        *service = VARL_strdup(buf);
    }
    if ((host && !*host) || (service && !*service)) {
        if (host) {
            VARL_free(*host);
            *host = nullptr;
        }
        if (service) {
            VARL_free(*service);
            *service = nullptr;
        }
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

char* BIO_ADDR_host_text(const BIO_ADDR* a, int numeric) {
    char* h = nullptr;
    return addr_strings(a, numeric, &h, nullptr) ? h : nullptr;
}

char* BIO_ADDR_service_text(const BIO_ADDR* a, int numeric) {
    char* s = nullptr;
    return addr_strings(a, numeric, nullptr, &s) ? s : nullptr;
}

char* BIO_ADDR_path_text(const BIO_ADDR*) { return nullptr; }

const struct sockaddr* BIO_ADDR_as_sockaddr(const BIO_ADDR* a) { return reinterpret_cast<const sockaddr*>(a); }
struct sockaddr* BIO_ADDR_as_sockaddr_writable(BIO_ADDR* a) {
    return reinterpret_cast<sockaddr*>(a);
}
int BIO_ADDR_sockaddr_length(const BIO_ADDR*) { return tamzel::sock::kSockaddrLength; }

const BIO_ADDR_ENTRY* BIO_ADDR_ENTRY_next(const BIO_ADDR_ENTRY* e) { return e ? e->next : nullptr; }
int BIO_ADDR_ENTRY_family(const BIO_ADDR_ENTRY* e) { return e ? e->family : 0; }
int BIO_ADDR_ENTRY_socket_type(const BIO_ADDR_ENTRY* e) { return e ? e->socket_type : 0; }
int BIO_ADDR_ENTRY_protocol(const BIO_ADDR_ENTRY* e) {
    if (!e) return 0;
    if (e->protocol != 0) return e->protocol;
    return e->socket_type == 1 ? 6 : e->socket_type == 2 ? 17 : 0;
}
int BIO_ADDR_ENTRY_address_length(const BIO_ADDR_ENTRY* e) { return e ? e->address_length : 0; }
// The address still belongs to the entry and goes with it on release.
const BIO_ADDR* BIO_ADDR_ENTRY_address(const BIO_ADDR_ENTRY* e) { return e ? e->address : nullptr; }
const struct sockaddr* BIO_ADDR_ENTRY_sockaddr(const BIO_ADDR_ENTRY* e) {
    return e ? BIO_ADDR_as_sockaddr(e->address) : nullptr;
}
// Frees this entry and the ones after it, along with their addresses.
void BIO_ADDR_ENTRY_release(BIO_ADDR_ENTRY* e) { free_entries(e); }

// "[::1]:80" gives host "::1" and service "80", and "*:80" gives a NULL host. A part missing from
// the text leaves its output untouched: "[::1]" does not set *service, so callers should
// initialise both.
int BIO_parse_hostserv(const char* text, char** host, char** service, int priority) {
    const char *h = nullptr, *s = nullptr;
    size_t hl = 0, sl = 0;
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (!close) {
            VARL_RAISE(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE);
            return 0;
        }
        h = text + 1;
        hl = static_cast<size_t>(close - h);
        if (close[1] != '\0') {
            if (close[1] != ':') {
                VARL_RAISE(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE);
                return 0;
            }
            s = close + 2;
            sl = std::strlen(s);
        }
    } else {
        const char* first = std::strchr(text, ':');
        const char* last = std::strrchr(text, ':');
        // Several colons without brackets, as in "::1", leave no clear place to split.
        if (first != last) {
            VARL_RAISE(ERR_LIB_BIO, BIO_R_AMBIGUOUS_HOST_OR_SERVICE);
            return 0;
        }
        if (first) {
            h = text;
            hl = static_cast<size_t>(first - text);
            s = first + 1;
            sl = std::strlen(s);
        } else if (priority == BIO_PARSE_PRIO_HOST) {
            // Without a colon, priority decides whether a text such as "80" is a host or a
            // service.
            h = text;
            hl = std::strlen(text);
        } else {
            s = text;
            sl = std::strlen(text);
        }
    }
    // Only the bracket form can get here with a further colon, as in "[::1]:80:1".
    if (s && std::memchr(s, ':', sl)) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE);
        return 0;
    }
    if (h && !put_part(host, h, hl)) return 0;
    if (s && !put_part(service, s, sl)) return 0;
    return 1;
}

int BIO_lookup_ex(const char* host, const char* service, int lookup_type, int family, int socket_type, int,
                  BIO_ADDR_ENTRY** res) {
    if (family != 0 && family != BIO_FAMILY_INET) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_PROTOCOL_FAMILY);
        return 0;
    }
    BIO_socket_startup();
    // The flag is tested too, because the one-time call can run and still get no lock.
    if (!CRYPTO_once(&*lookup_once, make_lookup_lock) || !*lookup_lock_made) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    CRYPTO_lock_exclusive(*lookup_lock);
    // Releases the lock on each return below. It must be held until the addresses are copied,
    // because the host entry lies in storage that the next gethostbyname call can overwrite.
    struct Unlock {
        ~Unlock() { CRYPTO_lock_release(*lookup_lock); }
    } unlock;

    *fallback_address = 0;
    int h_family = BIO_FAMILY_INET, h_length = 4;
    // A null-terminated list of one, in the form gethostbyname gives, so the same loop serves both
    // cases.
    char* fallback_list[2] = {reinterpret_cast<char*>(&*fallback_address), nullptr};
    char** list = fallback_list;
    if (host) {
        amiga::bsd_hostent* he = tamzel::rt::gethostbyname(host);
        if (!he) {
            VARL_RAISE_DATA(ERR_LIB_SYS, 1000, "calling gethostbyname()");
            return 0;
        }
        h_family = he->h_addrtype;
        h_length = he->h_length;
        list = he->h_addr_list;
    } else if (lookup_type != BIO_LOOKUP_CLIENT && lookup_type != BIO_LOOKUP_SERVER) {
        // The lookup type is checked only here, where no host is given.
        VARL_RAISE(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    uint16_t port_be = 0;
    if (service && !service_port(service, socket_type, &port_be)) return 0;

    *res = nullptr;
    // An empty list is not an error: *res stays NULL and the call returns 1.
    int count = 0;
    while (list && list[count]) ++count;
    BIO_ADDR_ENTRY* head = nullptr;
    // Walking backwards and prepending keeps the resolver's order: for A, B, C it adds C, then B,
    // then A at the head.
    for (int i = count - 1; i >= 0; --i) {
        BIO_ADDR_ENTRY* e = wrap_address(h_family, h_length, list[i], socket_type, port_be);
        if (!e) {
            free_entries(head);
            *res = nullptr;
            VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        e->next = head;
        head = e;
    }
    *res = head;
    return 1;
}

int BIO_lookup_simple(const char* host, const char* service, int lookup_type, int family, int socket_type,
                      BIO_ADDR_ENTRY** res) {
    return BIO_lookup_ex(host, service, lookup_type, family, socket_type, 0, res);
}

// Puts the lock cells back to their first state, so that a later lookup can create a new lock. No
// lookup may be running or waiting at that point.
void bio_lookup_cleanup(void) {
    CRYPTO_lock_destroy(*lookup_lock);
    *lookup_lock = nullptr;
    *lookup_lock_made = 0;
    *lookup_once = CRYPTO_ONCE_INIT;
}

}  // extern "C"

TAMZEL_SLOT(BIO_ADDR_new, BIO_ADDR_new);
TAMZEL_SLOT(BIO_ADDR_destroy, BIO_ADDR_destroy);
TAMZEL_SLOT(BIO_ADDR_reset, BIO_ADDR_reset);
TAMZEL_SLOT(BIO_ADDR_fill, BIO_ADDR_fill);
TAMZEL_SLOT(BIO_ADDR_get_family, BIO_ADDR_get_family);
TAMZEL_SLOT(BIO_ADDR_get_raw_address, BIO_ADDR_get_raw_address);
TAMZEL_SLOT(BIO_ADDR_get_raw_port, BIO_ADDR_get_raw_port);
TAMZEL_SLOT(BIO_ADDR_host_text, BIO_ADDR_host_text);
TAMZEL_SLOT(BIO_ADDR_service_text, BIO_ADDR_service_text);
TAMZEL_SLOT(BIO_ADDR_path_text, BIO_ADDR_path_text);
TAMZEL_SLOT(BIO_ADDR_ENTRY_next, BIO_ADDR_ENTRY_next);
TAMZEL_SLOT(BIO_ADDR_ENTRY_family, BIO_ADDR_ENTRY_family);
TAMZEL_SLOT(BIO_ADDR_ENTRY_socket_type, BIO_ADDR_ENTRY_socket_type);
TAMZEL_SLOT(BIO_ADDR_ENTRY_protocol, BIO_ADDR_ENTRY_protocol);
TAMZEL_SLOT(BIO_ADDR_ENTRY_address, BIO_ADDR_ENTRY_address);
TAMZEL_SLOT(BIO_ADDR_ENTRY_release, BIO_ADDR_ENTRY_release);
TAMZEL_SLOT(BIO_parse_hostserv, BIO_parse_hostserv);
TAMZEL_SLOT(BIO_lookup_ex, BIO_lookup_ex);
TAMZEL_SLOT(BIO_lookup_simple, BIO_lookup_simple);
