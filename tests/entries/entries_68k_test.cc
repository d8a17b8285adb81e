// The 68k entries of the HTTP consumers, which take some pointers in data
// registers: each register reaches its argument of the slot.
#include <cstdint>

#include "m68k/m68k_support.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"
#include "varnel/http.h"

using namespace m68k_test;

namespace {

// Calls two library entries with a simulated 68k register set and checks which argument of the
// underlying slot each register fills. Opener holds the library open for the length of a test and
// gives access to its main interface. A test puts a recorder in one slot of that interface, calls
// the matching library offset with chosen register values, and then compares the recorded
// arguments one by one. The recorder is bound to the interface of this opener, so the library must
// be opened first.
struct Opener {
    amiga::Library* lib = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ~Opener() {
        if (lib) amiga::exec_interface()->CloseLibrary(lib);
    }
    amiga::Interface* main() const { return amiga::extended(lib)->IMain; }
};

// Brings object and function pointers to one type, so that each recorded pointer can be compared
// with an address in mem.
template <class T>
const void* as_void(T p) {
    return reinterpret_cast<const void*>(p);
}

TEST(Entries68k, HttpGetSplitRegisters) {
    Opener o;
    ASSERT_TRUE(o.lib);
    // Neighbouring addresses in this block serve as argument values and are told apart by offset:
    // if A1 and A2 were swapped, proxy would arrive as mem + 2.
    auto* mem = static_cast<uint8_t*>(emu::reserve(64));
    using Fn = BIO* (*)(const char*, const char*, const char*, BIO*, BIO*, VARL_HTTP_bio_cb_t, uintptr_t*);
    auto& rec = record_slot(o.main(), slot::VARL_HTTP_get_split, static_cast<Fn>(nullptr));
    // The result lies apart from the argument addresses, so finding mem + 40 in s.p shows that it
    // came from the recorder.
    rec.ret = reinterpret_cast<BIO*>(mem + 40);
    Seen s = call(base_for(slot::VARL_HTTP_get_split, o.lib), lvo(slot::VARL_HTTP_get_split),
                  {{A0, ptr(mem)}, {A1, ptr(mem + 1)}, {A2, ptr(mem + 2)}, {D1, ptr(mem + 3)}, {D2, ptr(mem + 4)},
                   {A3, ptr(mem + 5)}, {D0, ptr(mem + 8)}},
                  true);
    ASSERT_EQ(rec.calls, 1);
    auto [url, proxy, no_proxy, bio, rbio, cb, record] = rec.args;
    EXPECT_EQ(as_void(url), mem);
    EXPECT_EQ(as_void(proxy), mem + 1);
    EXPECT_EQ(as_void(no_proxy), mem + 2);
    EXPECT_EQ(as_void(bio), mem + 3);
    EXPECT_EQ(as_void(rbio), mem + 4);
    EXPECT_EQ(as_void(cb), mem + 5);
    EXPECT_EQ(as_void(record), mem + 8);
    EXPECT_EQ(rec.data, o.main()->Data.EnvironmentVector);
    EXPECT_EQ(s.p, mem + 40);
}

TEST(Entries68k, HttpTransferSplitRegisters) {
    Opener o;
    ASSERT_TRUE(o.lib);
    auto* mem = static_cast<uint8_t*>(emu::reserve(64));
    using Fn = BIO* (*)(VARL_HTTP_REQ_CTX**, const char*, const char*, const char*, int, const char*, const char*,
                        BIO*, BIO*, VARL_HTTP_bio_cb_t, uintptr_t*);
    auto& rec = record_slot(o.main(), slot::VARL_HTTP_do_transfer_split, static_cast<Fn>(nullptr));
    // D2 carries the one plain integer; 7 would not survive being reduced to 0 or 1 on the way.
    call(base_for(slot::VARL_HTTP_do_transfer_split, o.lib), lvo(slot::VARL_HTTP_do_transfer_split),
         {{A0, ptr(mem)}, {A1, ptr(mem + 1)}, {A2, ptr(mem + 2)}, {D1, ptr(mem + 3)}, {D2, 7}, {D3, ptr(mem + 5)},
          {D4, ptr(mem + 6)}, {D5, ptr(mem + 7)}, {D6, ptr(mem + 8)}, {A3, ptr(mem + 9)}, {D0, ptr(mem + 16)}});
    ASSERT_EQ(rec.calls, 1);
    auto [prctx, server, port, path, use_ssl, proxy, no_proxy, bio, rbio, cb, record] = rec.args;
    EXPECT_EQ(as_void(prctx), mem);
    EXPECT_EQ(as_void(server), mem + 1);
    EXPECT_EQ(as_void(port), mem + 2);
    EXPECT_EQ(as_void(path), mem + 3);
    EXPECT_EQ(use_ssl, 7);
    EXPECT_EQ(as_void(proxy), mem + 5);
    EXPECT_EQ(as_void(no_proxy), mem + 6);
    EXPECT_EQ(as_void(bio), mem + 7);
    EXPECT_EQ(as_void(rbio), mem + 8);
    EXPECT_EQ(as_void(cb), mem + 9);
    EXPECT_EQ(as_void(record), mem + 16);
}

}  // namespace
