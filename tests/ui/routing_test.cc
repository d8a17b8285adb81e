// The requester method reaches its routines through the interface the
// calling task attached with; its 68k form reaches them through the 68k
// jump table of the base the task record names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "amiga/emulator.h"
#include "amiga/intuition.h"
#include "amiga/standin.h"
#include "internal/call.h"
#include "internal/ui_impl.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/err.h"
#include "varnel/ui.h"

namespace emu = amiga::emulator;
using amiga::ULONG;

namespace {

const amiga::TagItem kNoTags[] = {{amiga::TAG_DONE, 0}};

// One call of a replaced routine. The text is copied because the item is gone once the session is
// released.
struct Seen {
    amiga::Interface* iface;
    UI* ui;
    std::string text;
};
// The replaced routines get no user pointer, so they record into globals, which the test clears
// before use.
std::vector<Seen> g_read, g_write;

// Stores a fixed answer for prompts and reports success for other items, which have no result to
// fill.
int replaced_read(amiga::Interface* iface, UI* ui, UI_PROMPT_ITEM* item) {
    g_read.push_back({iface, ui, item->text});
    if (item->type != UIT_PROMPT) return 1;
    return UI_set_result_text(ui, item, "routed") >= 0 ? 1 : 0;
}
int replaced_write(amiga::Interface* iface, UI* ui, UI_PROMPT_ITEM* item) {
    g_write.push_back({iface, ui, item->text});
    return 1;
}

int shown_requesters = 0;
amiga::LONG count_requester(const amiga::standin::Requester*, void*) {
    ++shown_requesters;
    return 1;
}

// Runs body on a task of its own in the data of the opener behind `iface`.
template <class F>
void on_task_of(amiga::Interface* iface, F body) {
    // The caller waits for the thread, so the body may capture locals by reference. The data base
    // register is set for the body and put back afterwards.
    std::thread([&] {
        void* saved = amiga::data_base_register();
        amiga::set_data_base_register(iface->Data.EnvironmentVector);
        body();
        amiga::set_data_base_register(saved);
    }).join();
}

TEST(UiRouting, ReplacedVectorOfTheAttachedInterfaceIsCalled) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* lib = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(lib, nullptr);
    amiga::Interface* other = amiga::extended(lib)->IMain;
    // The second opening must have an interface of its own. Otherwise the changed vectors could
    // not show which interface was used.
    ASSERT_NE(other, tamzel_test::main_interface());
    // Saved so that both vectors can be restored before the library is closed.
    amiga::VecFn saved[2] = {other->Vectors[slot::ui_requester_read], other->Vectors[slot::ui_requester_write]};
    other->Vectors[slot::ui_requester_read] = reinterpret_cast<amiga::VecFn>(&replaced_read);
    other->Vectors[slot::ui_requester_write] = reinterpret_cast<amiga::VecFn>(&replaced_write);
    g_read.clear();
    g_write.clear();
    amiga::standin::set_requester_backend(&count_requester, nullptr);
    shown_requesters = 0;
    UI* made = nullptr;
    char buf[32] = {};
    on_task_of(other, [&] {
        // Attaching records the interface for this task and must come before the session is
        // processed. A failed assertion leaves only the lambda, so the vectors are still restored.
        ASSERT_EQ(tamzel_test::call_slot<uint32_t>(other, TAMZEL_SLOT_TASK_ATTACH, kNoTags), 0u);
        made = UI_create();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(UI_method_in_use(made), UI_builtin_method());
        UI_queue_input_string(made, "Enter it:", 0, buf, 0, 31);
        UI_queue_info_string(made, "note");
        EXPECT_EQ(UI_process(made), 0);
        UI_release(made);
        tamzel_test::call_slot<uint32_t>(other, TAMZEL_SLOT_TASK_DETACH, kNoTags);
    });
    amiga::standin::set_requester_backend(nullptr, nullptr);
    other->Vectors[slot::ui_requester_read] = saved[0];
    other->Vectors[slot::ui_requester_write] = saved[1];
    exec->CloseLibrary(lib);

    // No requester may have opened, as the replaced routines took over both the showing and the
    // reading.
    EXPECT_EQ(shown_requesters, 0);
    EXPECT_STREQ(buf, "routed");
    // Writer and reader each see every item, in order, with the session.
    for (const auto* calls : {&g_write, &g_read}) {
        ASSERT_EQ(calls->size(), 2u);
        EXPECT_EQ((*calls)[0].text, "Enter it:");
        EXPECT_EQ((*calls)[1].text, "note");
        for (const Seen& s : *calls) {
            EXPECT_EQ(s.iface, other);
            EXPECT_EQ(s.ui, made);
        }
    }
}

TEST(UiRouting, TaskWithoutARecordFailsWithoutARequester) {
    amiga::standin::set_requester_backend(&count_requester, nullptr);
    shown_requesters = 0;
    on_task_of(tamzel_test::main_interface(), [] {
        // This task never attached, so there is no record to name an interface and the session
        // ends with a processing error. The buffer keeps its text.
        EXPECT_EQ(ui_task_record_for_68k(), nullptr);
        ERR_empty_queue();
        UI* ui = UI_create();
        ASSERT_NE(ui, nullptr);
        char buf[32] = "untouched";
        UI_queue_input_string(ui, "p", 0, buf, 0, 31);
        EXPECT_EQ(UI_process(ui), -1);
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), UI_R_PROCESSING_ERROR);
        UI_release(ui);
        EXPECT_STREQ(buf, "untouched");
        ERR_empty_queue();
    });
    amiga::standin::set_requester_backend(nullptr, nullptr);
    EXPECT_EQ(shown_requesters, 0);
}

// The 68k routines run in the emulator against a base whose jump table
// holds the two requester entries, found through a stand-in task record.
struct JumpSeen {
    ULONG a6;
    void* session;
    void* item;
};
JumpSeen g_jump[2];
ULONG g_record68k = 0;

ULONG record_entry(ULONG*) { return g_record68k; }
// Address registers follow the eight data registers, so regs[8] is A0, regs[9] is A1 and regs[8 +
// 6] is A6. The two instances return different values, so a read that landed in the write entry
// would show.
template <int W>
ULONG lvo_entry(ULONG* regs) {
    g_jump[W] = {regs[8 + 6], emu::host_address(regs[8]), emu::host_address(regs[9])};
    return W ? 0x5752u : 0x5244u;
}

// Stores the value with its high byte first, as the 68k reads it: 0x12345678 becomes 12 34 56 78
// on any host.
void put32(uint8_t* p, ULONG v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(UiRouting, The68kRoutinesCallTheJumpTableWithSessionAndItem) {
    // Jump table: JMP abs.L to a trap record at LVO -15042 (read) and -15048 (write).
    constexpr size_t kNeg = 15048;
    auto* lib = static_cast<uint8_t*>(emu::reserve(kNeg + 8));
    // Library entries lie below the base. With 15048 bytes in front of it, the write entry starts
    // at offset 0 of the block and the read entry at 15048 - 15042 = 6, directly after the six
    // bytes of the first.
    const ULONG base = emu::address_of(lib) + kNeg;
    const ULONG reader = emu::address_of(emu::bind_native(&lvo_entry<0>));
    const ULONG writer = emu::address_of(emu::bind_native(&lvo_entry<1>));
    uint8_t* at_read = lib + kNeg + kUiLvoRead;
    uint8_t* at_write = lib + kNeg + kUiLvoWrite;
    // Each entry is the two-byte opcode 4E F9 followed by the four-byte target address.
    at_read[0] = at_write[0] = 0x4E;
    at_read[1] = at_write[1] = 0xF9;
    put32(at_read + 2, reader);
    put32(at_write + 2, writer);
    // The task record as 68k code reads it: its first word is the base.
    auto* rec = static_cast<uint8_t*>(emu::reserve(8));
    put32(rec, base);
    g_record68k = emu::address_of(rec);

    // The generated code fetches the task record through this entry, which is how it gets to the
    // base without being given one.
    const ULONG entry_word = emu::entry_word(&record_entry);
    uint8_t code[2][kUi68kEntrySize];
    ui_68k_entry_code(false, entry_word, code[0]);
    ui_68k_entry_code(true, entry_word, code[1]);
    uint8_t noop[kUi68kNoopSize];
    ui_68k_noop_code(noop);
    using Entry = int (*)(UI*, UI_PROMPT_ITEM*);
    auto read_fn = reinterpret_cast<Entry>(emu::place(code[0], sizeof code[0]));
    auto write_fn = reinterpret_cast<Entry>(emu::place(code[1], sizeof code[1]));
    auto noop_fn = reinterpret_cast<int (*)(UI*)>(emu::place(noop, sizeof noop));
    // The code must count as 68k code, or tamzel::call would run its bytes on the host.
    ASSERT_FALSE(tamzel_is_native(reinterpret_cast<const void*>(read_fn)));

    // Only the addresses matter. The entries record them and do not look inside, so plain emulator
    // memory serves for both.
    auto* session = reinterpret_cast<UI*>(emu::reserve(16));
    auto* item = reinterpret_cast<UI_PROMPT_ITEM*>(emu::reserve(16));
    EXPECT_EQ(tamzel::call(read_fn, session, item), 0x5244);
    EXPECT_EQ(tamzel::call(write_fn, session, item), 0x5752);
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(w);
        // A library routine expects its base in A6, so the jump must be made with the base taken
        // from the record.
        EXPECT_EQ(g_jump[w].a6, base);
        EXPECT_EQ(g_jump[w].session, session);
        EXPECT_EQ(g_jump[w].item, item);
    }
    EXPECT_EQ(tamzel::call(noop_fn, session), 1);

    // A6 comes back as the caller left it: MOVEA.L #v,A6; JSR (A5); MOVE.L A6,D0; RTS.
    const uint8_t keeps_a6[] = {0x2C, 0x7C, 0x12, 0x34, 0x56, 0x78, 0x2F, 0x0A, 0x2F, 0x09,
                                0x4E, 0x95, 0x50, 0x8F, 0x20, 0x0E, 0x4E, 0x75};
    // A1 and A2 carry the session and the item, and A5 the routine that is called. The snippet
    // loads A6 with 0x12345678 first and returns A6 at the end, so any other result means the
    // routine did not restore the register after putting the library base in it.
    const amiga::TagItem tags[] = {{amiga::ET_RegisterA0 + 1, emu::address_of(session)},
                                   {amiga::ET_RegisterA0 + 2, emu::address_of(item)},
                                   {amiga::ET_RegisterA0 + 5, emu::address_of(reinterpret_cast<void*>(read_fn))},
                                   {amiga::TAG_DONE, 0}};
    EXPECT_EQ(amiga::exec_interface()->EmulateTags(emu::place(keeps_a6, sizeof keeps_a6), tags), 0x12345678u);
}

}  // namespace
