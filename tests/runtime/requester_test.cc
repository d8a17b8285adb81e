// The library's requester: requester.class first, an easy requester when the
// class is missing; texts are shown as they stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga/intuition.h"
#include "amiga/standin.h"
#include "internal/runtime.h"
#include "support/exact_pool.h"

namespace standin = amiga::standin;

namespace {

// One requester as the backend saw it. The texts are held as std::string, so a test can compare
// them after the library call has returned. record fills this by position, so the order of the
// fields has to match the order there.
struct Shown {
    bool easy;
    amiga::ULONG image;
    std::string title, body, buttons;
    bool on_screen;
};

class Requesters : public testing::Test {
protected:
    // Static, so the fixture comes in through user. The value returned is the user's choice of
    // button, which a test sets beforehand in answer_.
    static amiga::LONG record(const standin::Requester* r, void* user) {
        auto* self = static_cast<Requesters*>(user);
        self->shown_.push_back({r->easy, r->image, r->title, r->body, r->buttons, r->on_screen});
        return self->answer_;
    }
    void SetUp() override {
        standin::set_requester_backend(&record, this);
        faults_ = standin::requester_format_faults();
        opens_ = standin::open_libraries("requester.class");
    }
    void TearDown() override {
        // The backend holds a pointer to this fixture, so it has to be removed before the fixture
        // is destroyed.
        standin::set_requester_backend(nullptr, nullptr);
        // An injected failure that a test did not use up would otherwise hit the next test.
        standin::clear_failures();
        EXPECT_EQ(standin::live_requester_objects(), 0);
        EXPECT_EQ(standin::open_libraries("requester.class"), opens_);
        EXPECT_EQ(standin::requester_format_faults(), faults_);
    }
    std::vector<Shown> shown_;
    amiga::LONG answer_ = 0;
    long faults_ = 0, opens_ = 0;
};

TEST_F(Requesters, DefaultsForTitleAndButton) {
    // An answer no default would give by chance: 7 has to come back unchanged from the backend.
    answer_ = 7;
    EXPECT_EQ(tamzel_show_requester(2, nullptr, "something broke", nullptr), 7);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].easy);
    EXPECT_EQ(shown_[0].image, 3u);
    EXPECT_EQ(shown_[0].title, "Tamzel/Varnel internal error");
    EXPECT_EQ(shown_[0].body, "something broke");
    EXPECT_EQ(shown_[0].buttons, "Ok");
    EXPECT_TRUE(shown_[0].on_screen);
}

TEST_F(Requesters, KindsChooseTheirImage) {
    // Kinds 1 to 3 give the image one higher, so 2 gives 3. The values on both sides of that
    // range, 0, 4 and -1, fall back to image 1.
    const std::pair<int32_t, amiga::ULONG> kinds[] = {{1, 2}, {2, 3}, {3, 4}, {0, 1}, {4, 1}, {-1, 1}};
    for (auto [kind, image] : kinds) {
        shown_.clear();
        tamzel_show_requester(kind, "Title", "body", "Yes|No");
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].image, image) << kind;
        EXPECT_EQ(shown_[0].title, "Title");
        EXPECT_EQ(shown_[0].buttons, "Yes|No");
    }
}

TEST_F(Requesters, EasyRequesterWhenTheClassIsMissing) {
    // Three places where the class can fail, from opening it to making the object. Each has to
    // lead to one easy requester with the same default title and button.
    const char* const points[] = {"OpenLibrary:requester.class", "GetInterface:requester.class", "NewObject"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        shown_.clear();
        standin::fail(point, 0, 1);
        answer_ = 2;
        EXPECT_EQ(tamzel_show_requester(2, nullptr, "fallback", nullptr), 2);
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_TRUE(shown_[0].easy);
        EXPECT_EQ(shown_[0].title, "Tamzel/Varnel internal error");
        EXPECT_EQ(shown_[0].body, "fallback");
        EXPECT_EQ(shown_[0].buttons, "Ok");
        EXPECT_FALSE(shown_[0].on_screen);  // no window, no screen
        // Cleared here so that the next round meets a single failure, its own.
        standin::clear_failures();
    }
}

TEST_F(Requesters, PercentSignsShowUnchangedInBothForms) {
    tamzel_test::ExactPool exact;
    // Holds conversions, a doubled percent and a lone one at the end. Taken as a format, it would
    // fetch arguments that were not passed and shrink %% to %.
    const char* body = "100% done: %s %d %% %";
    const char* buttons = "50%|%s";
    tamzel_show_requester(3, "t", body, buttons);
    // Set between the two calls, so shown_[0] comes from the class and shown_[1] from the easy
    // requester.
    standin::fail("OpenLibrary:requester.class", 0, 1);
    tamzel_show_requester(3, "t", body, buttons);
    ASSERT_EQ(shown_.size(), 2u);
    for (const Shown& s : shown_) {
        EXPECT_EQ(s.body, body) << (s.easy ? "easy" : "class");
        EXPECT_EQ(s.buttons, buttons) << (s.easy ? "easy" : "class");
    }
    EXPECT_TRUE(shown_[1].easy);

    // Without memory for the doubled copies the texts still show unchanged.
    shown_.clear();
    // Both failures are set before one call: the first forces the easy form, the second takes away
    // the memory.
    standin::fail("OpenLibrary:requester.class", 0, 1);
    standin::fail("AllocPooled", 0, 1);
    tamzel_show_requester(3, "t", body, buttons);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].body, body);
    EXPECT_EQ(shown_[0].buttons, buttons);
}

TEST_F(Requesters, WithoutAScreenTheRequesterStillShows) {
    standin::fail("LockPubScreen", 0, 1);
    answer_ = 1;
    EXPECT_EQ(tamzel_show_requester(1, "w", "no screen", "A|B"), 1);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_FALSE(shown_[0].on_screen);
}

TEST_F(Requesters, FatalMessageIsAnErrorRequester) {
    // A null message shows nothing, so the count of one below belongs to the second call alone.
    tamzel_fatal_message(nullptr);
    EXPECT_TRUE(shown_.empty());
    tamzel_fatal_message("setsockopt");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].image, 3u);
    EXPECT_EQ(shown_[0].title, "Tamzel/Varnel internal error");
    EXPECT_EQ(shown_[0].body, "setsockopt");
    EXPECT_EQ(shown_[0].buttons, "Ok");
}

}  // namespace

namespace {

TEST(RequesterDefault, AnswersWithTheFirstButton) {
    standin::set_requester_backend(nullptr, nullptr);
    testing::internal::CaptureStderr();
    // Buttons count from 1 at the left and the last one is 0. Yes in "Yes|No" is therefore 1,
    // while a lone Ok is also the last button and gives 0.
    EXPECT_EQ(tamzel_show_requester(3, "Question", "Go on?", "Yes|No"), 1);
    EXPECT_EQ(tamzel_show_requester(2, nullptr, "only one", nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Question: Go on? [Yes|No]"), std::string::npos) << err;
    EXPECT_NE(err.find("Tamzel/Varnel internal error: only one [Ok]"), std::string::npos) << err;
}

}  // namespace
