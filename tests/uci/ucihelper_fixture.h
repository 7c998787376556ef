// The UCI helper's test fixture: a temporary configuration directory holding
// the realistic network file, the helper pointed at it and reset around each
// test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "uci_test_support.h"
#include "ucihelper_stub.h"

namespace ucitest {

class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ucihelper_reset();
        ASSERT_FALSE(dir_.path().empty());
        fixture_ = fixtureText();
        ASSERT_FALSE(fixture_.empty());
        writeText(network(), fixture_);
        ucihelper_setConfigDir(dir_.path().c_str());
    }
    void TearDown() override {
        ucihelper_reset();
        ucihelper_setConfigDir(nullptr);
    }

    std::string network() const { return dir_.file("network"); }

    TempDir dir_;
    std::string fixture_;
};

}  // namespace ucitest
