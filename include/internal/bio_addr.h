/* What the socket kinds share inside the library: socket-address casts,
 * the error helpers and the records of the connect and accept kinds. */
#ifndef TAMZEL_INTERNAL_BIO_ADDR_H
#define TAMZEL_INTERNAL_BIO_ADDR_H

#include "internal/bio.h"
#include "varnel/err.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connect state record (the kind data of "socket connect"). */
typedef struct bio_connect_st {
    int32_t state;
    int32_t family_setting;
    char* host;
    char* service;
    int32_t connect_mode;
    BIO_ADDR_ENTRY* addresses;
    const BIO_ADDR_ENTRY* current;
    BIO_info_callback info_callback;
} BIO_CONNECT;

/* Accept state record (the kind data of "socket accept"). */
typedef struct bio_accept_st {
    int32_t state;
    int32_t family_setting;
    int32_t bind_mode;
    int32_t accepted_mode;
    char* host;
    char* service;
    int32_t listening;
    BIO_ADDR_ENTRY* addresses;
    const BIO_ADDR_ENTRY* current;
    BIO_ADDR listen_address;
    char* listen_host;
    char* listen_service;
    BIO_ADDR peer_address;
    char* peer_host;
    char* peer_service;
    BIO* chain_template;
} BIO_ACCEPT;

/* Connect and accept states. */
enum {
    BIO_CONN_S_BEFORE = 1,
    BIO_CONN_S_GET_ADDR = 2,
    BIO_CONN_S_CREATE_SOCKET = 3,
    BIO_CONN_S_CONNECT = 4,
    BIO_CONN_S_OK = 5,
    BIO_CONN_S_BLOCKED_CONNECT = 6,
    BIO_CONN_S_CONNECT_ERROR = 7
};
enum {
    ACPT_S_BEFORE = 1,
    ACPT_S_GET_ADDR = 2,
    ACPT_S_CREATE_SOCKET = 3,
    ACPT_S_LISTEN = 4,
    ACPT_S_ACCEPT = 5,
    ACPT_S_OK = 6
};

BIO_CONNECT* BIO_CONNECT_new(void);
void BIO_CONNECT_destroy(BIO_CONNECT* c);
int conn_state(BIO* b, BIO_CONNECT* c);
int acpt_state(BIO* b, BIO_ACCEPT* a);

/* Frees the per-opener lookup lock (BIO clean-up). */
void bio_lookup_cleanup(void);

/* Both text forms at once: 1, or 0 with both outputs freed and cleared. */
int addr_strings(const BIO_ADDR* a, int numeric, char** host, char** service);

#ifdef __cplusplus
}

#include "amiga/socket.h"
#include "internal/err.h"

namespace tamzel::sock {

constexpr int kSockaddrLength = 16;
constexpr int kSolSocket = 0xFFFF;

inline const amiga::bsd_sockaddr* bsd(const BIO_ADDR* a) { return reinterpret_cast<const amiga::bsd_sockaddr*>(a); }
inline amiga::bsd_sockaddr* bsd(BIO_ADDR* a) { return reinterpret_cast<amiga::bsd_sockaddr*>(a); }

/* The calling task's error number. */
int32_t task_errno();
void set_task_errno(int32_t e);

/* The commands of the kinds that keep a socket (or a descriptor) in the
 * number field: end of input, close-on-free, flush, duplicate, attach and
 * get. True with *result set when cmd is one of them. */
bool number_ctrl(BIO* b, int cmd, long num, void* ptr, bool descriptor, long* result);
/* Closes an owned number at destroy. */
void release_number(BIO* b, bool descriptor);
/* The lookup family of a family setting (4, 6, 256), or -1 after recording
 * why not under the name func. */
int lookup_family(int setting, const char* func);
/* A new BIO of a kind with a text set by a command; NULL when that fails. */
BIO* open_with_text(const BIO_meth* m, int cmd, const char* text);
/* A new BIO of a kind with a socket attached. */
BIO* wrap_number(const BIO_meth* m, int number, int close_flag);

}  // namespace tamzel::sock

/* A failed system call: library 2 with the task's error number and the text
 * "calling <call>". */
#define BIO_RAISE_SYS(call) VARL_RAISE_DATA(ERR_LIB_SYS, tamzel::sock::task_errno(), "calling %s", (call))

namespace tamzel::sock {

/* Sets the host and the service from "host:service" text (which part a lone
 * name is, by prio); the result of the parse. */
int set_host_service(char** host, char** service, const char* text, int prio);
/* Sets a copy of the service text: 1, or 0 when the copy failed. */
int set_service(char** service, const char* text);
/* True when a host or a service is set; otherwise records reason under func
 * with both in the text of format (two %s, printed as "<NULL>"). */
bool host_or_service(const char* host, const char* service, const char* func, int reason, const char* format);

/* The address walk of the connect and accept records (host, service,
 * family_setting, addresses, current). */
template <class R>
void drop_addresses(R* r) {
    BIO_ADDR_ENTRY_release(r->addresses);
    r->addresses = nullptr;
    r->current = nullptr;
}

/* Looks the host and service up for lookup_type (client or server) and
 * starts at the first address; false after recording why not under func. */
template <class R>
bool first_address(R* r, int lookup_type, const char* func) {
    int family = lookup_family(r->family_setting, func);
    if (family < 0) return false;
    drop_addresses(r);
    if (!BIO_lookup_simple(r->host, r->service, lookup_type, family, 1, &r->addresses)) return false;
    if (!r->addresses) {
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_LOOKUP_RETURNED_NOTHING);
        return false;
    }
    r->current = r->addresses;
    return true;
}

/* Moves to the next address; false when there is none. */
template <class R>
bool next_address(R* r) {
    r->current = r->current ? r->current->next : nullptr;
    return r->current != nullptr;
}

/* The family setting that matches the address in use, or the setting while
 * there is none. */
template <class R>
int current_family(const R* r) {
    int f = r->current ? r->current->family : 0;
    return f == 0 ? r->family_setting : f == BIO_FAMILY_INET ? BIO_FAMILY_IPV4 : -1;
}

}  // namespace tamzel::sock

#endif

#endif
