/* I/O objects: sources, sinks and filters joined in chains. */
#ifndef VARNEL_BIO_H
#define VARNEL_BIO_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>
#include <time.h>

#include "varnel/buffer.h"
#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface of stackable I/O streams, from in-memory and file endpoints through
   filters to sockets. A stream is made from a table of functions, either one of the built-in
   tables or one assembled at run time, and can then be linked to others in a chain. Data goes
   through the read, write, puts and gets calls, while nearly everything kind-specific travels as a
   numbered command through BIO_ctrl. Both main types are left incomplete here, so callers hold
   pointers and work through functions; the socket address records, in contrast, have their layout
   laid open. */
typedef struct bio_st BIO;
/* Built-in tables are handed out as pointers to const; BIO_meth_new returns a writable one, which
   the BIO_meth_put_ calls take to set its functions. */
typedef struct bio_method_st BIO_meth;

/* Lengths and results pass as int and long here, so a byte count is limited to what those types
   hold. */
typedef long (*BIO_plain_callback)(BIO* b, int oper, const char* argp, int argi, long argl, long ret);
/* The size_t variant: the byte count has its own pointer, processed, which leaves ret free to
   carry the status. */
typedef long (*BIO_extended_callback)(BIO* b, int oper, const char* argp, size_t len, int argi, long argl, int ret,
                                      size_t* processed);
/* What command 14 hands to a kind. */
typedef int (*BIO_info_callback)(BIO* b, int state, int res);

/* Flag word. */
#define BIO_FLAGS_READ 0x01
#define BIO_FLAGS_WRITE 0x02
#define BIO_FLAGS_IO_SPECIAL 0x04
#define BIO_FLAGS_SHOULD_RETRY 0x08
/* Equals 0x01 | 0x02 | 0x04 | 0x08, the three direction bits and the retry bit together. Clearing
   the flag word with this mask leaves 0x200, 0x400 and 0x800 as they were. */
#define BIO_FLAGS_RETRY_MASK 0x0F
/* This and the next two flags must stay outside BIO_FLAGS_RETRY_MASK, or resetting the retry state
   would also wipe them. */
#define BIO_FLAGS_MEM_RDONLY 0x200
#define BIO_FLAGS_NONCLEAR_RST 0x400
#define BIO_FLAGS_IN_EOF 0x800

/* Type numbers: kind index in the low byte, class bits above. */
#define BIO_TYPE_DESCRIPTOR 0x100
/* Class bits are meant for masking, not for comparing: BIO_TYPE_SSL is 0x200 | 0x07, so type &
   BIO_TYPE_FILTER finds it, while type == BIO_TYPE_FILTER does not. */
#define BIO_TYPE_FILTER 0x200
#define BIO_TYPE_SOURCE_SINK 0x400
#define BIO_TYPE_MEM 0x401
#define BIO_TYPE_FILE 0x402
#define BIO_TYPE_NULL 0x406
#define BIO_TYPE_BIO 0x413
#define BIO_TYPE_CORE_TO_BIO 0x419
/* Carries two class bits: 0x504 is 0x400 | 0x100 | 0x04, a source/sink that also counts as a
   descriptor kind. The socket, connect, accept and datagram types are built the same way. */
#define BIO_TYPE_FD 0x504
#define BIO_TYPE_SOCKET 0x505
#define BIO_TYPE_CONNECT 0x50C
#define BIO_TYPE_ACCEPT 0x50D
#define BIO_TYPE_DGRAM 0x515
#define BIO_TYPE_SSL 0x207
#define BIO_TYPE_MD 0x208
#define BIO_TYPE_BUFFER 0x209
#define BIO_TYPE_CIPHER 0x20A
#define BIO_TYPE_BASE64 0x20B
#define BIO_TYPE_NBIO_TEST 0x210
#define BIO_TYPE_NULL_FILTER 0x211
#define BIO_TYPE_LINEBUFFER 0x214
#define BIO_TYPE_ASN1 0x216
/* The highest index used above is 0x19, so numbers from 128 up can't collide with a built-in kind.
   The index has to fit the low byte, so it ends at 255; 256 would already set the descriptor class
   bit. */
#define BIO_TYPE_START 128

/* Callback operations; BIO_CB_RETURN marks the call after the operation. */
#define BIO_CB_FREE 1
#define BIO_CB_READ 2
#define BIO_CB_WRITE 3
#define BIO_CB_PUTS 4
#define BIO_CB_GETS 5
#define BIO_CB_CTRL 6
/* Lies above the operation numbers 1 to 6, so both parts can be recovered: a finished read arrives
   as 2 | 0x80 = 0x82, and 0x82 & 0x7F gives 2 again. A callback that compares oper with
   BIO_CB_READ alone sees just the call before the read. */
#define BIO_CB_RETURN 0x80

/* Control commands shared by the kinds. */
#define BIO_CTRL_RESET 1
#define BIO_CTRL_EOF 2
#define BIO_CTRL_INFO 3
#define BIO_CTRL_SET 4
#define BIO_CTRL_GET 5
#define BIO_CTRL_PUSH 6
#define BIO_CTRL_POP 7
#define BIO_CTRL_GET_CLOSE 8
#define BIO_CTRL_SET_CLOSE 9
#define BIO_CTRL_PENDING 10
#define BIO_CTRL_FLUSH 11
#define BIO_CTRL_DUP 12
#define BIO_CTRL_WPENDING 13
/* Its argument is a function pointer, so it belongs with BIO_callback_ctrl: ISO C does not
   guarantee that a function pointer survives a trip through the void* of BIO_ctrl. */
#define BIO_CTRL_SET_CALLBACK 14
#define BIO_CTRL_PEEK 29
#define BIO_CTRL_SET_PREFIX 79
#define BIO_CTRL_SET_INDENT 80
#define BIO_CTRL_GET_INDENT 81
#define BIO_CTRL_DO_STATE_MACHINE 101
#define BIO_CTRL_SET_NBIO 102
#define BIO_CTRL_GET_FD 105
#define BIO_CTRL_SET_FILE 106
#define BIO_CTRL_GET_FILE 107
#define BIO_CTRL_SET_FILENAME 108
#define BIO_CTRL_SET_BUF_MEM 114
#define BIO_CTRL_GET_BUF_MEM 115
#define BIO_CTRL_GET_BUFF_NUM_LINES 116
#define BIO_CTRL_SET_BUFF_SIZE 117
#define BIO_CTRL_SET_BUFF_READ_DATA 122
#define BIO_CTRL_SET_MEM_EOF_RETURN 130
#define BIO_CTRL_SEEK 128
#define BIO_CTRL_TELL 133
/* Pair commands. */
#define BIO_CTRL_SET_WRITE_BUF_SIZE 136
#define BIO_CTRL_GET_WRITE_BUF_SIZE 137
#define BIO_CTRL_MAKE_PAIR 138
#define BIO_CTRL_DESTROY_PAIR 139
#define BIO_CTRL_WRITE_GUARANTEE 140
#define BIO_CTRL_READ_REQUEST 141
#define BIO_CTRL_SHUTDOWN_WR 142
#define BIO_CTRL_NREAD0 143
#define BIO_CTRL_NREAD 144
#define BIO_CTRL_NWRITE0 145
#define BIO_CTRL_NWRITE 146
#define BIO_CTRL_RESET_READ_REQUEST 147

/* These two are the values for the close flag arguments, as in BIO_set_close_on_free and
   BIO_wrap_socket. */
#define BIO_NOCLOSE 0
#define BIO_CLOSE 1

/* Reasons of the BIO library. */
#define BIO_R_BAD_FOPEN_MODE 101
/* Reason codes share one number range with the socket reasons further down, so a new code must be
   unused in both lists. They are separate from the command numbers: 102 is a reason here and also
   BIO_CTRL_SET_NBIO. */
#define BIO_R_LENGTH_TOO_LONG 102
#define BIO_R_CONNECT_ERROR 103
#define BIO_R_TRANSFER_ERROR 104
#define BIO_R_TRANSFER_TIMEOUT 105
#define BIO_R_NBIO_CONNECT_ERROR 110
#define BIO_R_UNINITIALIZED 120
#define BIO_R_UNSUPPORTED_METHOD 121
#define BIO_R_IN_USE 123
#define BIO_R_BROKEN_PIPE 124
#define BIO_R_INVALID_ARGUMENT 125
#define BIO_R_WRITE_TO_READ_ONLY_BIO 126
#define BIO_R_NO_SUCH_FILE 128
#define BIO_R_CONNECT_TIMEOUT 147

/* Objects. */
BIO* BIO_new_ex(VARL_LIBRARY_CONTEXT* libctx, const BIO_meth* method);
BIO* BIO_create(const BIO_meth* method);
int BIO_release(BIO* b);
/* Having no result, it fits where a destructor of type void (*)(BIO*) is expected, which
   BIO_release does not. */
void BIO_release_void(BIO* b);
int BIO_retain(BIO* b);
void BIO_release_chain(BIO* b);
void BIO_set_impl_data(BIO* b, void* data);
void* BIO_get_impl_data(BIO* b);
void BIO_set_ready(BIO* b, int ready);
int BIO_is_ready(BIO* b);
void BIO_set_close_on_free(BIO* b, int close);
int BIO_get_close_on_free(BIO* b);
void BIO_add_flags(BIO* b, int flags);
void BIO_remove_flags(BIO* b, int flags);
int BIO_check_flags(const BIO* b, int mask);
void BIO_put_plain_callback(BIO* b, BIO_plain_callback cb);
BIO_plain_callback BIO_get_plain_callback(const BIO* b);
void BIO_put_extended_callback(BIO* b, BIO_extended_callback cb);
BIO_extended_callback BIO_get_extended_callback(const BIO* b);
/* Neither callback type has a parameter for user data, so a callback gets at its own state by
   passing its BIO to BIO_get_callback_argument. */
void BIO_put_callback_argument(BIO* b, char* arg);
char* BIO_get_callback_argument(const BIO* b);
const char* BIO_get_kind_name(const BIO* b);
int BIO_get_type_code(const BIO* b);
int BIO_put_extra_data(BIO* b, int index, void* value);
void* BIO_get_extra_data(const BIO* b, int index);
/* The totals are 64 bits wide because a long-lived stream can move far more than the INT_MAX bytes
   that one BIO_read_bytes call can ask for. */
uint64_t BIO_bytes_read_total(const BIO* b);
uint64_t BIO_bytes_written_total(const BIO* b);

/* Data and control. */
int BIO_read_bytes(BIO* b, void* data, int dlen);
/* The count comes back through readbytes, so dlen may exceed INT_MAX and the int result is left to
   report the outcome. BIO_write_counted splits count and status likewise. */
int BIO_read_counted(BIO* b, void* data, size_t dlen, size_t* readbytes);
int BIO_write_bytes(BIO* b, const void* data, int dlen);
int BIO_write_counted(BIO* b, const void* data, size_t dlen, size_t* written);
/* No length is passed, so text must end in a NUL byte; data with embedded zeros needs
   BIO_write_bytes or BIO_write_counted. */
int BIO_puts(BIO* b, const char* text);
int BIO_gets(BIO* b, char* buf, int size);
int BIO_get_line(BIO* b, char* buf, int size);
/* What larg and parg mean depends on cmd, and the void* hides the pointee type from the compiler.
   A mismatched pair compiles without complaint, so check the argument type whenever a command is
   added or changed. */
long BIO_ctrl(BIO* b, int cmd, long larg, void* parg);
/* Takes the int by value, where BIO_ctrl offers only a pointer as its fourth argument. */
long BIO_ctrl_int_arg(BIO* b, int cmd, long larg, int iarg);
/* Has no parg parameter: the pointer is the return value, so the caller needs no variable of its
   own to receive it. */
void* BIO_ctrl_ptr_result(BIO* b, int cmd, long larg);
long BIO_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp);
int BIO_pending_count(BIO* b);
int BIO_wpending_count(BIO* b);
int BIO_pad_spaces(BIO* b, int indent, int max);
/* Waits (deadline in seconds since 1970, 0 for none); 1, 0 at the deadline, -1 on error. */
int BIO_wait(BIO* b, time_t deadline, unsigned int nap_ms);
/* This timeout is an int, not the time_t deadline of BIO_wait and BIO_socket_wait_ready, so the
   values are not to be carried over from one to the other. */
int BIO_do_connect_retry(BIO* b, int timeout, int nap_ms);
/* The deadline is a moment, not a duration: five seconds from now is time(NULL) + 5, while a plain
   5 names a second in 1970 that has long passed. */
int BIO_socket_wait_ready(int fd, int for_read, time_t deadline);
/* Once the arguments have been read, ap is indeterminate in the caller; make a va_copy first if
   the list is needed again. */
int BIO_vformat(BIO* b, const char* format, va_list ap);
/* The attribute tells GCC and Clang that the format is parameter 2 and its values start at 3, so
   mismatches can be reported at compile time. Text that may contain a percent sign belongs behind
   "%s", not in the format. */
int BIO_format(BIO* b, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Chains. */
BIO* BIO_chain_append(BIO* head, BIO* chain);
BIO* BIO_unlink(BIO* b);
BIO* BIO_following(BIO* b);
void BIO_link_next(BIO* b, BIO* next);
BIO* BIO_find_type(BIO* b, int type);
BIO* BIO_find_retry_bio(BIO* b, int* reason);
int BIO_get_retry_code(const BIO* b);
void BIO_set_retry_code(BIO* b, int reason);
void BIO_take_retry_from_next(BIO* b);
BIO* BIO_duplicate_chain(BIO* b);

/* Kinds made at run time. */
int BIO_get_new_index(void);
/* The type has to include its class bits as well as the index: index 128 for a source/sink gives
   0x400 | 0x80 = 0x480. */
BIO_meth* BIO_meth_new(int type, const char* name);
/* Takes a non-const table, so the const built-in tables can't be passed without a cast. */
void BIO_meth_destroy(BIO_meth* m);
int BIO_meth_put_write(BIO_meth* m, int (*fn)(BIO*, const char*, int));
/* Read from the inside out: a function that takes a table and returns a pointer to int (BIO*,
   const char*, int). The other query functions follow the same pattern with the signature of their
   own slot. */
int (*BIO_meth_query_write(const BIO_meth* m))(BIO*, const char*, int);
/* A separate slot from the plain write function: this signature uses size_t and reports the count
   through a pointer. The read functions come in the same two forms. */
int BIO_meth_put_write_ex(BIO_meth* m, int (*fn)(BIO*, const char*, size_t, size_t*));
int (*BIO_meth_query_write_ex(const BIO_meth* m))(BIO*, const char*, size_t, size_t*);
int BIO_meth_put_read(BIO_meth* m, int (*fn)(BIO*, char*, int));
int (*BIO_meth_query_read(const BIO_meth* m))(BIO*, char*, int);
int BIO_meth_put_read_ex(BIO_meth* m, int (*fn)(BIO*, char*, size_t, size_t*));
int (*BIO_meth_query_read_ex(const BIO_meth* m))(BIO*, char*, size_t, size_t*);
int BIO_meth_put_puts(BIO_meth* m, int (*fn)(BIO*, const char*));
int (*BIO_meth_query_puts(const BIO_meth* m))(BIO*, const char*);
int BIO_meth_put_gets(BIO_meth* m, int (*fn)(BIO*, char*, int));
int (*BIO_meth_query_gets(const BIO_meth* m))(BIO*, char*, int);
int BIO_meth_put_ctrl(BIO_meth* m, long (*fn)(BIO*, int, long, void*));
long (*BIO_meth_query_ctrl(const BIO_meth* m))(BIO*, int, long, void*);
int BIO_meth_put_create(BIO_meth* m, int (*fn)(BIO*));
int (*BIO_meth_query_create(const BIO_meth* m))(BIO*);
int BIO_meth_put_destroy(BIO_meth* m, int (*fn)(BIO*));
int (*BIO_meth_query_destroy(const BIO_meth* m))(BIO*);
int BIO_meth_put_callback_ctrl(BIO_meth* m, long (*fn)(BIO*, int, BIO_info_callback));
long (*BIO_meth_query_callback_ctrl(const BIO_meth* m))(BIO*, int, BIO_info_callback);

/* Sources and sinks. */
const BIO_meth* BIO_sink_memory(void);
const BIO_meth* BIO_sink_secure_memory(void);
const BIO_meth* BIO_sink_null(void);
const BIO_meth* BIO_sink_unavailable(void);
BIO* BIO_new_mem_buf(const void* data, int length);

/* Files on DOS buffered handles. */
const BIO_meth* BIO_sink_amiga_file(void);
BIO* BIO_new_file(const char* name, const char* mode);
/* The handle is a void*, which spares users of this header the DOS includes but also means the
   compiler accepts a pointer of another sort, such as a FILE*. */
BIO* BIO_new_dos_handle(void* handle, int close_flags);

/* Filters. */
const BIO_meth* BIO_filter_buffer(void);
const BIO_meth* BIO_filter_linebuffer(void);
const BIO_meth* BIO_filter_nbio_test(void);
const BIO_meth* BIO_filter_null(void);
const BIO_meth* BIO_filter_prefix(void);
const BIO_meth* BIO_filter_readbuffer(void);

/* Pairs. */
const BIO_meth* BIO_sink_pair(void);
/* Both ends are made in one call and returned through bio1 and bio2, each with its own write
   buffer size. */
int BIO_new_pair(BIO** bio1, size_t writebuf1, BIO** bio2, size_t writebuf2);
size_t BIO_pair_write_guarantee(BIO* b);
size_t BIO_pair_read_request(BIO* b);
int BIO_pair_reset_read_request(BIO* b);
/* These four calls pass a buffer address out through buf, unlike BIO_read_bytes, which fills
   storage the caller provides. The forms ending in 0 take no byte count. */
int BIO_nread0(BIO* b, char** buf);
int BIO_nread(BIO* b, char** buf, int num);
int BIO_nwrite0(BIO* b, char** buf);
int BIO_nwrite(BIO* b, char** buf, int num);

/* ---- Socket addresses, lookups and the socket kinds ---- */
struct sockaddr;
typedef struct bio_addr_st BIO_ADDR;
typedef struct bio_addr_entry_st BIO_ADDR_ENTRY;

/* The BSD IPv4 socket address: all multi-byte fields in network order. */
struct bio_addr_st {
    /* The order and sizes of these fields must not change, since the record stands in for the
       system's own: 1 + 1 + 2 + 4 + 8 = 16 bytes, with no padding because each member is made of
       single bytes. */
    unsigned char length;
    unsigned char family;
    /* High byte first: port 443 is 0x01BB, stored as 0x01 then 0xBB, so the value is port[0] * 256
       + port[1] on a machine of either byte order. */
    unsigned char port[2];
    /* Room for IPv4 only; the 16 bytes of an IPv6 address would not fit. */
    unsigned char address[4];
    unsigned char zero[8];
};
struct bio_addr_entry_st {
    int32_t family;
    int32_t socket_type;
    int32_t protocol;
    int32_t address_length;
    BIO_ADDR* address;
    /* Links the results of one lookup into a list, which callers walk with BIO_ADDR_ENTRY_next. */
    BIO_ADDR_ENTRY* next;
};
/* The record of BIO_sock_info. */
typedef struct bio_sock_info_st {
    /* Just a pointer, so the 16-byte address record itself lives outside this structure. */
    BIO_ADDR* address;
} BIO_SOCK_INFO;

#define BIO_FAMILY_INET 2
#define BIO_LOOKUP_CLIENT 0
#define BIO_LOOKUP_SERVER 1
#define BIO_PARSE_PRIO_HOST 0
#define BIO_PARSE_PRIO_SERV 1
#define BIO_SOCK_INFO_ADDRESS 0
/* Separate bits, to be joined with |: reuse plus non-blocking is 0x01 | 0x08 = 0x09. */
#define BIO_SOCK_REUSEADDR 0x01
#define BIO_SOCK_KEEPALIVE 0x04
#define BIO_SOCK_NONBLOCK 0x08
#define BIO_SOCK_NODELAY 0x10
/* The IP version number, not a socket address family; the family value for IPv4 is
   BIO_FAMILY_INET, 2. */
#define BIO_FAMILY_IPV4 4
#define BIO_FAMILY_IPV6 6
#define BIO_FAMILY_IPANY 256
#define BIO_RR_CONNECT 0x02
/* Retry codes are plain values, not bits: 3 & BIO_RR_CONNECT is non-zero too, so compare with ==. */
#define BIO_RR_ACCEPT 0x03

/* Commands of the socket kinds. */
#define BIO_C_SET_CONNECT 100
/* These numbers go through the same cmd argument as the shared commands above, so a new one must
   be free in both lists. */
#define BIO_C_SET_FD 104
#define BIO_C_SET_ACCEPT 118
#define BIO_C_GET_CONNECT 123
#define BIO_C_GET_ACCEPT 124
#define BIO_C_SET_BIND_MODE 131
#define BIO_C_GET_BIND_MODE 132
#define BIO_C_SET_CONNECT_MODE 155
#define BIO_CTRL_GET_CALLBACK 15
#define BIO_CTRL_DGRAM_CONNECT 31
#define BIO_CTRL_DGRAM_SET_CONNECTED 32
#define BIO_CTRL_DGRAM_SET_RECV_TIMEOUT 33
#define BIO_CTRL_DGRAM_GET_RECV_TIMEOUT 34
#define BIO_CTRL_DGRAM_SET_SEND_TIMEOUT 35
#define BIO_CTRL_DGRAM_GET_SEND_TIMEOUT 36
#define BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP 37
#define BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP 38
#define BIO_CTRL_DGRAM_MTU_DISCOVER 39
#define BIO_CTRL_DGRAM_QUERY_MTU 40
#define BIO_CTRL_DGRAM_GET_MTU 41
#define BIO_CTRL_DGRAM_SET_MTU 42
#define BIO_CTRL_DGRAM_MTU_EXCEEDED 43
#define BIO_CTRL_DGRAM_SET_PEER 44
#define BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT 45
#define BIO_CTRL_DGRAM_GET_PEER 46
#define BIO_CTRL_DGRAM_GET_FALLBACK_MTU 47
#define BIO_CTRL_DGRAM_SET_DONT_FRAG 48
#define BIO_CTRL_DGRAM_GET_MTU_OVERHEAD 49
#define BIO_CTRL_DGRAM_SET_PEEK_MODE 50
/* A second number for setting the peek mode, distinct from 50; a kind that switches on cmd has to
   list both to accept either. */
#define BIO_CTRL_DGRAM_SET_PEEK_MODE_ALT 71

/* Reasons of the socket kinds. */
#define BIO_R_ACCEPT_ERROR 100
#define BIO_R_GETHOSTBYNAME_ADDR_IS_NOT_AF_INET 107
#define BIO_R_NO_PORT_DEFINED 113
#define BIO_R_UNABLE_TO_BIND_SOCKET 117
#define BIO_R_UNABLE_TO_CREATE_SOCKET 118
#define BIO_R_UNABLE_TO_LISTEN_SOCKET 119
#define BIO_R_AMBIGUOUS_HOST_OR_SERVICE 129
#define BIO_R_MALFORMED_HOST_OR_SERVICE 130
#define BIO_R_UNSUPPORTED_PROTOCOL_FAMILY 131
#define BIO_R_GETSOCKNAME_ERROR 132
#define BIO_R_GETSOCKNAME_TRUNCATED_ADDRESS 133
#define BIO_R_GETTING_SOCKTYPE 134
#define BIO_R_INVALID_SOCKET 135
#define BIO_R_UNABLE_TO_KEEPALIVE 137
#define BIO_R_UNABLE_TO_NODELAY 138
#define BIO_R_UNABLE_TO_REUSEADDR 139
#define BIO_R_UNKNOWN_INFO_TYPE 140
#define BIO_R_ADDRINFO_ADDR_IS_NOT_AF_INET 141
#define BIO_R_LOOKUP_RETURNED_NOTHING 142
#define BIO_R_NO_ACCEPT_ADDR_OR_SERVICE_SPECIFIED 143
#define BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED 144
#define BIO_R_UNAVAILABLE_IP_FAMILY 145
#define BIO_R_UNSUPPORTED_IP_FAMILY 146

BIO_ADDR* BIO_ADDR_new(void);
void BIO_ADDR_destroy(BIO_ADDR* a);
void BIO_ADDR_reset(BIO_ADDR* a);
int BIO_ADDR_fill(BIO_ADDR* a, int family, const void* where, size_t wherelen, unsigned short port);
int BIO_ADDR_from_sockaddr(BIO_ADDR* dst, const struct sockaddr* sa);
int BIO_ADDR_get_family(const BIO_ADDR* a);
int BIO_ADDR_get_raw_address(const BIO_ADDR* a, void* p, size_t* l);
unsigned short BIO_ADDR_get_raw_port(const BIO_ADDR* a);
char* BIO_ADDR_host_text(const BIO_ADDR* a, int numeric);
char* BIO_ADDR_service_text(const BIO_ADDR* a, int numeric);
char* BIO_ADDR_path_text(const BIO_ADDR* a);
/* struct sockaddr is only declared in this header, so callers need the system's socket header to
   look inside the result. */
const struct sockaddr* BIO_ADDR_as_sockaddr(const BIO_ADDR* a);
struct sockaddr* BIO_ADDR_as_sockaddr_writable(BIO_ADDR* a);
int BIO_ADDR_sockaddr_length(const BIO_ADDR* a);
const BIO_ADDR_ENTRY* BIO_ADDR_ENTRY_next(const BIO_ADDR_ENTRY* e);
int BIO_ADDR_ENTRY_family(const BIO_ADDR_ENTRY* e);
int BIO_ADDR_ENTRY_socket_type(const BIO_ADDR_ENTRY* e);
int BIO_ADDR_ENTRY_protocol(const BIO_ADDR_ENTRY* e);
int BIO_ADDR_ENTRY_address_length(const BIO_ADDR_ENTRY* e);
const BIO_ADDR* BIO_ADDR_ENTRY_address(const BIO_ADDR_ENTRY* e);
const struct sockaddr* BIO_ADDR_ENTRY_sockaddr(const BIO_ADDR_ENTRY* e);
/* Wants a non-const pointer, while BIO_ADDR_ENTRY_next yields const ones: keep the head received
   from the lookup and walk the list with a second variable. */
void BIO_ADDR_ENTRY_release(BIO_ADDR_ENTRY* e);
int BIO_parse_hostserv(const char* text, char** host, char** service, int priority);
int BIO_lookup_ex(const char* host, const char* service, int lookup_type, int family, int socket_type,
                  int protocol, BIO_ADDR_ENTRY** res);
int BIO_lookup_simple(const char* host, const char* service, int lookup_type, int family, int socket_type,
                      BIO_ADDR_ENTRY** res);

int BIO_socket_startup(void);
void BIO_socket_teardown(void);
int BIO_socket_pending_error(int sock);
void* BIO_host_by_name(const char* name);
int BIO_socket_ioctl(int sock, long request, void* arg);
int BIO_socket_set_nonblocking(int sock, int mode);
int BIO_socket_set_nodelay(int sock, int on);
int BIO_sock_info(int sock, int type, BIO_SOCK_INFO* info);
/* No buffer size is passed, so the caller must provide enough room beforehand. */
int BIO_get_host_ip(const char* name, unsigned char* ip);
int BIO_get_port(const char* service, unsigned short* port);
int BIO_open_listener(const char* text, int bind_mode);
int BIO_accept(int sock, char** peer_text);
int BIO_socket(int family, int socket_type, int protocol, int options);
int BIO_connect(int sock, const BIO_ADDR* addr, int options);
int BIO_bind(int sock, const BIO_ADDR* addr, int options);
int BIO_listen(int sock, const BIO_ADDR* addr, int options);
/* Delivers the peer as an address record, where BIO_accept delivers it as text. */
int BIO_accept_ex(int sock, BIO_ADDR* peer, int options);
int BIO_socket_close(int sock);

const BIO_meth* BIO_sink_socket(void);
BIO* BIO_wrap_socket(int sock, int close_flag);
/* Takes an error number, whereas BIO_socket_retryable takes the result of an I/O call. Both are
   plain ints, so the compiler won't notice a swap; the descriptor versions below differ in the
   same way. */
int BIO_socket_error_is_transient(int err);
int BIO_socket_retryable(int result);
const BIO_meth* BIO_sink_descriptor(void);
BIO* BIO_wrap_descriptor(int fd, int close_flag);
int BIO_descriptor_error_is_transient(int err);
int BIO_descriptor_retryable(int result);

const BIO_meth* BIO_sink_connect(void);
BIO* BIO_open_connect(const char* text);
const BIO_meth* BIO_sink_accept(void);
BIO* BIO_open_accept(const char* text);

const BIO_meth* BIO_sink_datagram(void);
BIO* BIO_wrap_datagram(int sock, int close_flag);
int BIO_datagram_error_is_transient(int err);

#ifdef __cplusplus
}
#endif

#endif
