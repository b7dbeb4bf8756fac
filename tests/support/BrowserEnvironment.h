#pragma once
// One offline Chromium for a whole test process. Where the browser cannot start here, the
// process says why and ends with the "skipped" code before any test runs.
#include "tests/support/BrowserCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

class BrowserEnvironment : public ::testing::Environment {
  public:
    // browser points at the started check while the tests run.
    explicit BrowserEnvironment(BrowserCheck** browser) : browser_(browser) {}
    void SetUp() override {
        check_ = std::make_unique<BrowserCheck>();
        if (!check_->Skip().empty()) {
            std::printf("SKIPPED: no browser check here: %s\n", check_->Skip().c_str());
            std::fflush(stdout);
            std::_Exit(kBrowserSkipCode);
        }
        *browser_ = check_.get();
    }
    void TearDown() override {
        *browser_ = nullptr;
        check_.reset();
    }

  private:
    BrowserCheck** browser_;
    std::unique_ptr<BrowserCheck> check_;
};

}  // namespace testsupport
