// The lookup lock lives until the BIO clean-up; the program takes it down
// when its tests are done.
#include "sock_fixture.h"

namespace sock_test {
namespace {

struct LookupCleanup : testing::Environment {
    void TearDown() override { bio_lookup_cleanup(); }
};
const testing::Environment* const kCleanup = testing::AddGlobalTestEnvironment(new LookupCleanup);

}  // namespace
}  // namespace sock_test
