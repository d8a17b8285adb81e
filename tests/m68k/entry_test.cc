// The library's 68k face run as 68k code: Open and Close through the jump
// table, the task entries, retired slots, the overflow library, and the
// register lists of the generated entries against native calls.
#include <cmath>
#include <cstring>
#include <thread>

#include "m68k/m68k_support.h"
#include "src/frame/tamzel_base.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"
#include "varnel/rand.h"

using namespace m68k_test;
using amiga::Interface;
using amiga::Library;

namespace {

amiga::ExecIFace* exec() { return amiga::exec_interface(); }
tamzel::LibraryBase* as_base(Library* lib) { return reinterpret_cast<tamzel::LibraryBase*>(lib); }
Interface* main_of(Library* lib) { return amiga::extended(lib)->IMain; }

// An opener of its own, for tests that change its "main" vectors.
class Opener {
public:
    Opener() : lib_(exec()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION)) {}
    ~Opener() {
        if (lib_) exec()->CloseLibrary(lib_);
    }
    Library* lib() const { return lib_; }
    Interface* main() const { return main_of(lib_); }
    Library* overflow() const { return as_base(lib_)->overflow; }

private:
    Library* lib_;
};

TEST(M68kEntry, LvoExamples) {
    EXPECT_EQ(lvo(4), -30);
    EXPECT_EQ(lvo(5), -36);
    EXPECT_EQ(lvo(7), -42);
    for (unsigned s = 9; s <= 17; ++s) EXPECT_EQ(lvo(s), -48 - 6 * static_cast<int>(s - 9)) << s;
    EXPECT_EQ(lvo(5467), -32766);
    EXPECT_EQ(lvo(5468), -30);
    EXPECT_EQ(lvo(2511), -15042);  // what the 68k requester routines call
    EXPECT_EQ(lvo(2512), -15048);
}

// The resident base and each opener base carry the jump table: LVO
// -6(k+1) jumps to trap record k of the library's table.
TEST(M68kEntry, OpenThroughLvo6GivesAnOpenerAndLvo12ClosesIt) {
    Library* resident = &as_base(tamzel_test::opener_base())->parent->lib;
    const uint16_t before = resident->lib_OpenCnt;
    Seen s = call(resident, -6, {{D0, 77}});  // the version asked for is not passed on
    ASSERT_NE(s.d0, 0u);
    auto* opened = static_cast<Library*>(emu::host_address(s.d0));
    EXPECT_EQ(&as_base(opened)->parent->lib, resident);
    EXPECT_NE(opened, tamzel_test::opener_base());
    EXPECT_EQ(resident->lib_OpenCnt, before + 1);
    EXPECT_EQ(emu::read16(s.d0 - 30), 0x4EF9);  // JMP abs.L

    // The new opener works: its reserved slot answers with its own "main".
    EXPECT_EQ(call(opened, lvo(4), {}, true).p, main_of(opened));

    Seen c = call(opened, -12, {});
    EXPECT_EQ(c.d0, 0u);  // no segment list: the library stays loaded
    EXPECT_EQ(resident->lib_OpenCnt, before);
}

TEST(M68kEntry, ExpungeAndReservedReturnZero) {
    Library* base = tamzel_test::opener_base();
    EXPECT_EQ(call(base, -18, {{D0, 5}}).d0, 0u);
    EXPECT_EQ(call(base, -24, {{D0, 5}}).d0, 0u);
}

TEST(M68kEntry, Lvo30ReachesSlot4) {
    int dummy = 0;
    Seen s = call(tamzel_test::opener_base(), -30, {{A0, ptr(&dummy)}}, true);
    EXPECT_EQ(s.p, tamzel_test::main_interface());
}

// A task that has not attached attaches through LVO -36 with its tags in
// A0 and detaches through LVO -42.
TEST(M68kEntry, TaskAttachAndDetach) {
    std::thread t([] {
        tamzel_test::InOpener in;
        ASSERT_EQ(tamzel::tamzel_task_record(), nullptr);
        Interface* got = nullptr;
        const amiga::TagItem tags[] = {{TAMZEL_TAG_GET_MAIN_IFACE, ptr(&got)}, {amiga::TAG_DONE, 0}};
        EXPECT_EQ(call(tamzel_test::opener_base(), -36, {{A0, ptr(tags)}}).d0, 0u);
        tamzel::TaskRecord* rec = tamzel::tamzel_task_record();
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->main, tamzel_test::main_interface());
        EXPECT_EQ(got, tamzel_test::main_interface());
        EXPECT_EQ(call(tamzel_test::opener_base(), -42, {{A0, 0}}).d0, 0u);
        EXPECT_EQ(tamzel::tamzel_task_record(), nullptr);
    });
    t.join();
}

TEST(M68kEntry, RetiredAndUnassignedSlotsReturnZero) {
    Library* base = tamzel_test::opener_base();
    for (unsigned s : {9u, 28u, 3907u, 3912u, 5467u, 4013u})
        EXPECT_EQ(call(base, lvo(s), {{D0, 0x1234}, {A0, 0x10}}).d0, 0u) << "slot " << s;
}

// The overflow library reaches the slots from 5468 on through the opener's
// "main", with that opener's data installed.
TEST(M68kEntry, OverflowLvo30ReachesSlot5468WithTheOpenersData) {
    Opener o;
    ASSERT_TRUE(o.lib());
    auto& rec = record_slot(o.main(), slot::VARL_trace_noop_5, static_cast<int (*)()>(nullptr));
    EXPECT_EQ(call(o.overflow(), -30, {}).d0, 0u);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.data, o.main()->Data.EnvironmentVector);
    EXPECT_NE(rec.data, tamzel_test::main_interface()->Data.EnvironmentVector);
}

TEST(M68kEntry, OverflowCallsSeeEachOpenersGlobals) {
    Opener o;
    ASSERT_TRUE(o.lib());
    const int l = lvo(slot::VARL_LIBRARY_CONTEXT_global_default);
    void* mine = call(as_base(tamzel_test::opener_base())->overflow, l, {}, true).p;
    void* theirs = call(o.overflow(), l, {}, true).p;
    EXPECT_EQ(mine, tamzel_test::call_slot<void*>(tamzel_test::main_interface(),
                                                  slot::VARL_LIBRARY_CONTEXT_global_default));
    EXPECT_EQ(theirs, tamzel_test::call_slot<void*>(o.main(), slot::VARL_LIBRARY_CONTEXT_global_default));
    EXPECT_NE(mine, nullptr);
    EXPECT_NE(mine, theirs);
}

// Register lists, read back by a recorder on the slot.
TEST(M68kEntry, SixtyFourBitOptionsTravelInD0D1HighHalfFirst) {
    Opener o;
    ASSERT_TRUE(o.lib());
    auto& rec = record_slot(o.main(), slot::VARNEL_init_crypto, &VARNEL_init_crypto);
    rec.ret = 1;
    VARNEL_INIT_SETTINGS* settings = reinterpret_cast<VARNEL_INIT_SETTINGS*>(emu::reserve(16));
    Seen s = call(o.lib(), lvo(slot::VARNEL_init_crypto), {{D0, 0x00000001}, {D1, 0x80000080}, {A0, ptr(settings)}});
    EXPECT_EQ(s.d0, 1u);
    EXPECT_EQ(std::get<0>(rec.args), 0x0000000180000080ull);
    EXPECT_EQ(std::get<1>(rec.args), settings);
    EXPECT_EQ(lvo(slot::VARNEL_init_crypto), -6 * (4157 - 6 + 1));
}

TEST(M68kEntry, ExceptionListsTakeTheirOwnRegisters) {
    Opener o;
    ASSERT_TRUE(o.lib());
    Library* b = o.lib();
    uint8_t* mem = static_cast<uint8_t*>(emu::reserve(64));
    {
        // 1350: buffer in A0, count in D2; no entropy estimate is credited.
        auto& rec = record_slot(o.main(), slot::RAND_mix, &RAND_mix);
        call(b, lvo(slot::RAND_mix), {{A0, ptr(mem)}, {D0, 9}, {D1, 0x40140000}, {D2, 5}});
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(std::get<0>(rec.args), mem);
        EXPECT_EQ(std::get<1>(rec.args), 5);
        EXPECT_EQ(std::get<2>(rec.args), 0.0);
    }
    {
        // 4781: key in A0, length out in A2.
        auto& rec = record_slot(o.main(), slot::EVP_PKEY_get0_hmac, &EVP_PKEY_get0_hmac);
        rec.ret = mem + 8;
        Seen s = call(b, lvo(slot::EVP_PKEY_get0_hmac), {{A0, ptr(mem)}, {A1, ptr(mem + 1)}, {A2, ptr(mem + 2)}}, true);
        EXPECT_EQ(reinterpret_cast<const void*>(std::get<0>(rec.args)), mem);
        EXPECT_EQ(reinterpret_cast<void*>(std::get<1>(rec.args)), mem + 2);
        EXPECT_EQ(s.p, mem + 8);
    }
    {
        // 5179: context A0, key type D0, operation D1, command D4, value D2:D3.
        auto& rec = record_slot(o.main(), slot::EVP_PKEY_CTX_ctrl_u64, &EVP_PKEY_CTX_ctrl_u64);
        rec.ret = -2;
        Seen s = call(b, lvo(slot::EVP_PKEY_CTX_ctrl_u64),
                      {{A0, ptr(mem)}, {D0, 11}, {D1, 22}, {D2, 0xAABBCCDD}, {D3, 0x11223344}, {D4, 44}});
        EXPECT_EQ(s.d0, 0xFFFFFFFEu);
        EXPECT_EQ(reinterpret_cast<void*>(std::get<0>(rec.args)), mem);
        EXPECT_EQ(std::get<1>(rec.args), 11);
        EXPECT_EQ(std::get<2>(rec.args), 22);
        EXPECT_EQ(std::get<3>(rec.args), 44);
        EXPECT_EQ(std::get<4>(rec.args), 0xAABBCCDD11223344ull);
    }
    {
        // 4369: A0, A1, D0, A2, D2:D3, D4:D5, D6:D7.
        auto& rec = record_slot(o.main(), slot::PKCS5_pbe2_set_scrypt, &PKCS5_pbe2_set_scrypt);
        call(b, lvo(slot::PKCS5_pbe2_set_scrypt),
             {{A0, ptr(mem)}, {A1, ptr(mem + 4)}, {A2, ptr(mem + 8)}, {D0, 16}, {D1, 99}, {D2, 0}, {D3, 1024},
              {D4, 1}, {D5, 8}, {D6, 0}, {D7, 2}});
        auto [cipher, salt, saltlen, aiv, n, r, p] = rec.args;
        EXPECT_EQ(reinterpret_cast<const void*>(cipher), mem);
        EXPECT_EQ(salt, mem + 4);
        EXPECT_EQ(saltlen, 16);
        EXPECT_EQ(aiv, mem + 8);
        EXPECT_EQ(n, 1024u);
        EXPECT_EQ(r, 0x100000008ull);
        EXPECT_EQ(p, 2u);
    }
}

// A record result: the caller's record address comes first (A0 by the
// rule, A1 for slots 5558 and 5559), the record is filled and D0 is 0.
TEST(M68kEntry, RecordResultsAreCopiedToTheCallersRecord) {
    Library* b = tamzel_test::opener_base();
    struct {
        unsigned slot;
        bool exception;
    } const cases[] = {{slot::VARL_PARAM_make_int, false}, {slot::VARL_PARAM_make_int32, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.slot);
        VARL_PARAM out;
        std::memset(&out, 0xA5, sizeof out);
        int32_t value = 0;
        static const char key[] = "k";
        Library* t = base_for(c.slot, b);
        Seen s = c.exception ? call(t, lvo(c.slot), {{A0, 0x40}, {A1, ptr(&out)}, {A2, ptr(key)}, {A3, ptr(&value)}})
                             : call(t, lvo(c.slot), {{A0, ptr(&out)}, {A1, ptr(key)}, {A2, ptr(&value)}});
        EXPECT_EQ(s.d0, 0u);
        EXPECT_EQ(out.key, key);
        EXPECT_EQ(out.data, &value);
        EXPECT_EQ(out.data_size, sizeof(int32_t));
    }
}

// Real calls: pointers and integers, a double, an 8-bit value, compared
// with what the native call gives.
TEST(M68kEntry, RuleListsMatchNativeCalls) {
    Library* b = tamzel_test::opener_base();
    {
        // VARL_PARAM_write_double(p, v): A0, D0:D1.
        double got = 0;
        VARL_PARAM p = VARL_PARAM_make_double("d", &got);
        const double v = -1.0 / 3.0;
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Seen s = call(base_for(slot::VARL_PARAM_write_double, b), lvo(slot::VARL_PARAM_write_double),
                      {{A0, ptr(&p)}, {D0, static_cast<ULONG>(bits >> 32)}, {D1, static_cast<ULONG>(bits)}});
        EXPECT_EQ(s.d0, 1u);
        EXPECT_EQ(got, v);
    }
    {
        // VARNEL_hex_to_bytes_into(buf, size, length out, text, separator):
        // pointers A0-A2; size in D0 (two registers where size_t is 64-bit),
        // then the separator as the low byte of the next data register.
        unsigned char buf[8] = {};
        size_t len = 0;
        const char* text = "de:ad:be:ef";
        const bool wide = sizeof(size_t) > 4;
        std::initializer_list<std::pair<int, uintptr_t>> regs =
            wide ? std::initializer_list<std::pair<int, uintptr_t>>{{A0, ptr(buf)}, {A1, ptr(&len)}, {A2, ptr(text)},
                                                                    {D0, 0}, {D1, sizeof buf}, {D2, 0xFFFFFF00u | ':'}}
                 : std::initializer_list<std::pair<int, uintptr_t>>{{A0, ptr(buf)}, {A1, ptr(&len)}, {A2, ptr(text)},
                                                                    {D0, sizeof buf}, {D1, 0xFFFFFF00u | ':'}};
        Seen s = call(base_for(slot::VARNEL_hex_to_bytes_into, b), lvo(slot::VARNEL_hex_to_bytes_into), regs);
        unsigned char want[8] = {};
        size_t want_len = 0;
        int native = VARNEL_hex_to_bytes_into(want, sizeof want, &want_len, text, ':');
        EXPECT_EQ(s.d0, static_cast<ULONG>(native));
        EXPECT_EQ(native, 1);
        EXPECT_EQ(len, 4u);
        EXPECT_EQ(len, want_len);
        EXPECT_EQ(std::memcmp(buf, want, sizeof buf), 0);
    }
}

// A 16-bit value is the low word of its register, whatever the rest holds.
TEST(M68kEntry, SixteenBitValuesComeFromTheLowWord) {
    Opener o;
    ASSERT_TRUE(o.lib());
    auto& rec = record_slot(o.main(), slot::BIO_ADDR_fill, &BIO_ADDR_fill);
    rec.ret = 1;
    uint8_t* mem = static_cast<uint8_t*>(emu::reserve(32));
    // (addr, family, where, length, port): A0, D0, A1, then the length in
    // D1 (D1:D2 where size_t is 64-bit) and the port in the next register.
    const bool wide = sizeof(size_t) > 4;
    Seen s = wide ? call(o.lib(), lvo(slot::BIO_ADDR_fill),
                         {{A0, ptr(mem)}, {A1, ptr(mem + 8)}, {D0, 2}, {D1, 0}, {D2, 4}, {D3, 0xABCD1F90u}})
                  : call(o.lib(), lvo(slot::BIO_ADDR_fill),
                         {{A0, ptr(mem)}, {A1, ptr(mem + 8)}, {D0, 2}, {D1, 4}, {D2, 0xABCD1F90u}});
    EXPECT_EQ(s.d0, 1u);
    auto [addr, family, where, length, port] = rec.args;
    EXPECT_EQ(reinterpret_cast<void*>(addr), mem);
    EXPECT_EQ(family, 2);
    EXPECT_EQ(where, mem + 8);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(port, 0x1F90);
}

// A 64-bit result: D0 holds the low half, D1 the high half.
TEST(M68kEntry, SixtyFourBitResultsFillD0AndD1) {
    Opener o;
    ASSERT_TRUE(o.lib());
    auto& rec = record_slot(o.main(), slot::BIO_bytes_read_total, &BIO_bytes_read_total);
    rec.ret = 0x123456789ABCDEF0ull;
    Seen s = call(o.lib(), lvo(slot::BIO_bytes_read_total), {{A0, 0}});
    EXPECT_EQ(s.d0, 0x9ABCDEF0u);
    EXPECT_EQ(s.d1, 0x12345678u);
    EXPECT_EQ(std::get<0>(rec.args), nullptr);
}

}  // namespace
