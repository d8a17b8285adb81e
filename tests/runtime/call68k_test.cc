// Calls through function pointers: native targets directly, 68k targets
// through the trampolines in the emulator.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "amiga/emulator.h"
#include "internal/call.h"

namespace emu = amiga::emulator;
using amiga::ULONG;

namespace {

// What the bound native routine saw on entry.
struct Entry {
    ULONG sp, ret, words[13], d[8], a[5];
    uint8_t caller[12];  // the 12 bytes from 6 before the return address
};
thread_local Entry g_seen;

ULONG record_entry(ULONG* regs) {
    Entry& e = g_seen;
    e.sp = regs[emu::kA7];
    e.ret = emu::read32(e.sp);
    for (ULONG i = 0; i < 13; ++i) e.words[i] = emu::read32(e.sp + 4 + 4 * i);
    for (int i = 0; i < 8; ++i) e.d[i] = regs[i];
    for (int i = 0; i < 5; ++i) e.a[i] = regs[8 + i];
    if (e.ret != emu::exit_address())
        for (ULONG i = 0; i < 12; ++i) e.caller[i] = emu::read8(e.ret - 6 + i);
    return 0xC0DE0000u | e.words[0];
}

template <size_t>
using Word = uint32_t;

template <size_t... I>
uint32_t call_with(void* target, std::index_sequence<I...>) {
    using Fn = uint32_t (*)(Word<I>...);
    return tamzel::call(reinterpret_cast<Fn>(target), static_cast<uint32_t>(0x11110000u + I)...);
}

// The trampoline bytes, big-endian, as the library must hold them.
const char* const kTrampolines[14] = {
    "4ED5",
    "48E7 8000 4E95 588F 4E75",
    "48E7 C000 4E95 508F 4E75",
    "48E7 E000 4E95 DEFC 000C 4E75",
    "48E7 F000 4E95 DEFC 0010 4E75",
    "48E7 F800 4E95 DEFC 0014 4E75",
    "48E7 FC00 4E95 DEFC 0018 4E75",
    "48E7 FE00 4E95 DEFC 001C 4E75",
    "48E7 FF00 4E95 DEFC 0020 4E75",
    "48E7 FF80 4E95 DEFC 0024 4E75",
    "48E7 FFC0 4E95 DEFC 0028 4E75",
    "48E7 FFE0 4E95 DEFC 002C 4E75",
    "48E7 FFF0 4E95 DEFC 0030 4E75",
    "48E7 FFF8 4E95 DEFC 0034 4E75",
};

std::array<uint8_t, 12> bytes_of(const char* hex) {
    std::array<uint8_t, 12> out{};
    size_t n = 0;
    for (const char* p = hex; *p; ++p) {
        if (*p == ' ') continue;
        auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        out[n / 2] = static_cast<uint8_t>(out[n / 2] << 4 | nib(*p));
        ++n;
    }
    return out;
}

template <size_t N>
uint32_t run_count(void* target) {
    return call_with(target, std::make_index_sequence<N>{});
}

using Runner = uint32_t (*)(void*);
constexpr Runner kRunners[14] = {run_count<0>, run_count<1>, run_count<2>,  run_count<3>, run_count<4>,
                                 run_count<5>, run_count<6>, run_count<7>,  run_count<8>, run_count<9>,
                                 run_count<10>, run_count<11>, run_count<12>, run_count<13>};

TEST(Call68k, EveryArgumentCountLaysWordsOutAboveTheReturnAddress) {
    void* target = emu::bind_native(&record_entry);
    ASSERT_FALSE(tamzel_is_native(target));
    for (unsigned n = 0; n <= 13; ++n) {
        SCOPED_TRACE(n);
        g_seen = {};
        uint32_t r = kRunners[n](target);
        const Entry& e = g_seen;
        EXPECT_EQ(r, 0xC0DE0000u | e.words[0]);
        for (unsigned i = 0; i < n; ++i) EXPECT_EQ(e.words[i], 0x11110000u + i) << "word " << i;
        for (unsigned i = 0; i < n && i < 8; ++i) EXPECT_EQ(e.d[i], 0x11110000u + i);
        for (unsigned i = 8; i < n; ++i) EXPECT_EQ(e.a[i - 8], 0x11110000u + i);
        if (n == 0) {
            // Entered by a jump: the routine returns straight to the emulator.
            EXPECT_EQ(e.ret, emu::exit_address());
            continue;
        }
        // Called from the trampoline: the return address follows its JSR, so
        // the record starts 6 bytes before it.
        auto want = bytes_of(kTrampolines[n]);
        size_t len = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i]) len = i + 1;
        for (size_t i = 0; i < len; ++i)
            EXPECT_EQ(e.caller[i], want[i]) << "byte " << i;
    }
}

TEST(Call68k, ThreeArgumentRoutineReadsItsStackAndReturnsD0) {
    // MOVE.L 4(SP),D0; SUB.L 8(SP),D0; ADD.L 12(SP),D0; RTS
    const uint8_t code[] = {0x20, 0x2F, 0x00, 0x04, 0x90, 0xAF, 0x00, 0x08, 0xD0, 0xAF, 0x00, 0x0C, 0x4E, 0x75};
    auto fn = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(emu::place(code, sizeof code));
    long before = emu::calls();
    EXPECT_EQ(tamzel::call(fn, 100, 30, 5), 75);
    EXPECT_EQ(tamzel::call(fn, 1, 2, -10), -11);
    EXPECT_EQ(emu::calls(), before + 2);
}

TEST(Call68k, RoutineReadsThroughAPointerArgument) {
    // MOVE.L 4(SP),A0; MOVE.L (A0),D0; ADD.L 4(A0),D0; RTS
    const uint8_t code[] = {0x20, 0x6F, 0x00, 0x04, 0x20, 0x10, 0xD0, 0xA8, 0x00, 0x04, 0x4E, 0x75};
    auto fn = reinterpret_cast<uint32_t (*)(const uint8_t*)>(emu::place(code, sizeof code));
    const uint8_t on_stack[8] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(tamzel::call(fn, on_stack), 0x12345680u);
    auto* in_emulated = static_cast<uint8_t*>(emu::reserve(8));
    std::memcpy(in_emulated, on_stack, 8);
    in_emulated[7] = 1;
    EXPECT_EQ(tamzel::call(fn, static_cast<const uint8_t*>(in_emulated)), 0x12345679u);
}

TEST(Call68k, WideArgumentsTravelAsTwoWordsHighFirst) {
    void* target = emu::bind_native(&record_entry);
    g_seen = {};
    tamzel::call(reinterpret_cast<uint32_t (*)(uint64_t, uint32_t)>(target), uint64_t{0x0102030405060708}, 9u);
    EXPECT_EQ(g_seen.words[0], 0x01020304u);
    EXPECT_EQ(g_seen.words[1], 0x05060708u);
    EXPECT_EQ(g_seen.words[2], 9u);
    g_seen = {};
    tamzel::call(reinterpret_cast<uint32_t (*)(double)>(target), 1.0);
    EXPECT_EQ(g_seen.words[0], 0x3FF00000u);
    EXPECT_EQ(g_seen.words[1], 0u);
}

int native_five(int a, int b, int c, int d, int e) { return a * 10000 + b * 1000 + c * 100 + d * 10 + e; }

TEST(Call68k, NativeTargetIsCalledDirectly) {
    long before = emu::calls();
    EXPECT_TRUE(tamzel_is_native(reinterpret_cast<const void*>(&native_five)));
    EXPECT_EQ(tamzel::call(&native_five, 1, 2, 3, 4, 5), 12345);
    EXPECT_EQ(emu::calls(), before);
}

TEST(Call68k, OnlyTargetsOutsideTheOwnCodeAskExec) {
    // Native code of the program is known without asking.
    long asked = emu::native_queries();
    EXPECT_TRUE(tamzel::in_own_code(reinterpret_cast<const void*>(&native_five)));
    EXPECT_EQ(tamzel::call(&native_five, 5, 4, 3, 2, 1), 54321);
    EXPECT_EQ(emu::native_queries(), asked);

    // 68k code in emulated memory still asks and still runs in the emulator.
    const uint8_t code[] = {0x20, 0x2F, 0x00, 0x04, 0x90, 0xAF, 0x00, 0x08, 0xD0, 0xAF, 0x00, 0x0C, 0x4E, 0x75};
    auto fn = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(emu::place(code, sizeof code));
    EXPECT_FALSE(tamzel::in_own_code(reinterpret_cast<const void*>(fn)));
    long ran = emu::calls();
    asked = emu::native_queries();
    EXPECT_EQ(tamzel::call(fn, 9, 4, 1), 6);
    EXPECT_EQ(emu::native_queries(), asked + 1);
    EXPECT_EQ(emu::calls(), ran + 1);

    // Addresses outside the code segment (heap, stack, the image's data) are
    // not taken on trust: exec is asked about each.
    static const int in_data = 0;
    int on_stack = 0;
    auto* on_heap = new int(0);
    const void* outside[] = {on_heap, &on_stack, &in_data, nullptr};
    for (const void* p : outside) {
        EXPECT_FALSE(tamzel::in_own_code(p)) << p;
        asked = emu::native_queries();
        EXPECT_TRUE(tamzel_is_native(p));
        EXPECT_EQ(emu::native_queries(), asked + 1);
    }
    delete on_heap;
}

// A native routine reached from 68k code that calls another 68k routine.
void* g_inner = nullptr;
ULONG call_inner(ULONG* regs) {
    ULONG x = emu::read32(regs[emu::kA7] + 4);
    auto fn = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(g_inner);
    return static_cast<ULONG>(tamzel::call(fn, static_cast<int32_t>(x), 1, 0)) + 1000;
}

TEST(Call68k, NestedEmulationKeepsTheOuterStack) {
    const uint8_t code[] = {0x20, 0x2F, 0x00, 0x04, 0x90, 0xAF, 0x00, 0x08, 0xD0, 0xAF, 0x00, 0x0C, 0x4E, 0x75};
    g_inner = emu::place(code, sizeof code);
    auto outer = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(emu::bind_native(&call_inner));
    EXPECT_EQ(tamzel::call(outer, 50u, 7u), 1049u);
}

}  // namespace

namespace {

ULONG library_entry(ULONG* regs) { return regs[0] * 2 + regs[8 + 6] % 16; }

// A 68k caller reaching a native entry through a jump table below its base:
// JSR -6(A6) into JMP abs.L to a trap record.
TEST(Emulator, CallThroughAJumpTableReachesTheNativeEntry) {
    ULONG entry = emu::address_of(emu::bind_native(&library_entry));
    uint8_t table[8] = {0x4E, 0xF9, static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
                        static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry), 0, 0};
    ULONG base = emu::address_of(emu::place(table, sizeof table)) + 6;
    const uint8_t caller[] = {0x4E, 0xAE, 0xFF, 0xFA, 0x4E, 0x75};  // JSR -6(A6); RTS
    void* code = emu::place(caller, sizeof caller);
    const amiga::TagItem tags[] = {{amiga::ET_RegisterD0, 20}, {amiga::ET_RegisterA0 + 6, base}, {amiga::TAG_DONE, 0}};
    EXPECT_EQ(amiga::exec_interface()->EmulateTags(code, tags), 40 + base % 16);
}

}  // namespace
