/*
 * Points a freshly loaded add-in at the fake register, with the temporary folder set up before
 * loading and removed after the add-in is gone.
 */
#include "register_fixture.h"

namespace velto::test {

void RegisterTest::SetUp() {
    TempDirTest::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    addin_.emplace(AddIn::loadFresh());
    ASSERT_TRUE(addin_->setParameter("BasicURL", reg.baseUrl()));
}

void RegisterTest::TearDown() {
    addin_.reset();
    TempDirTest::TearDown();
}

void RegisterTest::use105(bool on) {
    ASSERT_TRUE(addin_->setParameter("use105Version", on));
}

}  // namespace velto::test
