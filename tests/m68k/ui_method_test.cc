// Slots 1612 and 1615 for 68k callers: the 68k form of the requester method
// (or the opener's chosen default), whose routines run as 68k code and reach
// the requester through the opener's jump table.
#include <string>
#include <vector>

#include "amiga/standin.h"
#include "internal/ui_impl.h"
#include "m68k/m68k_support.h"
#include "src/frame/tamzel_base.h"
#include "support/opener.h"
#include "varnel/ui.h"

using namespace m68k_test;
namespace standin = amiga::standin;

namespace {

struct Shown {
    std::string title, body, buttons;
};
std::vector<Shown> g_shown;

amiga::LONG answer(const standin::Requester* r, void*) {
    g_shown.push_back({r->title, r->body, r->buttons});
    return 1;
}

class M68kUi : public testing::Test {
protected:
    void SetUp() override {
        g_shown.clear();
        standin::set_requester_backend(&answer, nullptr);
    }
    void TearDown() override {
        standin::set_requester_backend(nullptr, nullptr);
        UI_select_default_method(nullptr);
    }
};

TEST_F(M68kUi, Slot1615GivesThe68kRecord) {
    const UI_METH* m = UI_builtin_method_68k();
    EXPECT_EQ(call(tamzel_test::opener_base(), lvo(1615), {}, true).p, m);
    EXPECT_STREQ(UI_METH_name(m), "Tamzel user interface");
    EXPECT_NE(m, UI_builtin_method());
    for (const void* fn : {reinterpret_cast<const void*>(UI_METH_opener(m)),
                           reinterpret_cast<const void*>(UI_METH_writer(m)),
                           reinterpret_cast<const void*>(UI_METH_flusher(m)),
                           reinterpret_cast<const void*>(UI_METH_reader(m)),
                           reinterpret_cast<const void*>(UI_METH_closer(m))}) {
        ASSERT_NE(fn, nullptr);
        EXPECT_FALSE(tamzel_is_native(fn));
    }
    EXPECT_EQ(UI_METH_prompt_builder(m), nullptr);
    // Native callers keep the native record in the same slot.
    EXPECT_EQ(tamzel_test::call_slot<const UI_METH*>(tamzel_test::main_interface(), slot::UI_builtin_method),
              UI_builtin_method());
}

TEST_F(M68kUi, Slot1612GivesTheChosenDefaultElseThe68kRecord) {
    amiga::Library* b = tamzel_test::opener_base();
    EXPECT_EQ(call(b, lvo(1612), {}, true).p, UI_builtin_method_68k());
    UI_select_default_method(UI_null_method());
    EXPECT_EQ(call(b, lvo(1612), {}, true).p, UI_null_method());
    EXPECT_EQ(tamzel_test::call_slot<const UI_METH*>(tamzel_test::main_interface(), slot::UI_current_default_method),
              UI_null_method());
    UI_select_default_method(nullptr);
    EXPECT_EQ(call(b, lvo(1612), {}, true).p, UI_builtin_method_68k());
}

// A session on the 68k record: its reader and writer reach the requester
// entries (slots 2511 and 2512) through the calling task's opener base.
TEST_F(M68kUi, The68kRoutinesShowRequesters) {
    UI* ui = UI_new_method(UI_builtin_method_68k());
    ASSERT_NE(ui, nullptr);
    char yes[2] = {};
    ASSERT_GT(UI_queue_info_string(ui, "hello from 68k"), 0);
    ASSERT_GT(UI_queue_input_boolean(ui, "Go on?", nullptr, "yY", "nN", 0, yes), 0);
    EXPECT_EQ(UI_process(ui), 0);
    UI_release(ui);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].title, "Tamzel caller information");
    EXPECT_EQ(g_shown[0].body, "hello from 68k");
    EXPECT_EQ(g_shown[1].title, "Question");
    EXPECT_EQ(g_shown[1].buttons, "Yes|No");
    EXPECT_STREQ(yes, "y");
}

}  // namespace

// The task record the 68k form of the requester method reads first holds the
// opener base.
TEST(M68kUiRecord, TaskRecordForThe68kFormStartsWithTheOpenerBase) {
    auto* rec = static_cast<tamzel::TaskRecord*>(ui_task_record_for_68k());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec, tamzel::tamzel_task_record());
    EXPECT_EQ(reinterpret_cast<amiga::Library*>(rec->opener), tamzel_test::opener_base());
    EXPECT_EQ(rec->main, tamzel_test::main_interface());
    // On the 32-bit target 68k code reads the base straight from the record.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(emu::read32(ui_task_record_for_68k_entry(nullptr)), emu::address_of(tamzel_test::opener_base()));
    }
}
