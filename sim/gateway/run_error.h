// The error that ends a run before its expectations are checked: the
// first one raised, and whether the lab was its cause (kExitLabError).
#ifndef GWSIM_GATEWAY_RUN_ERROR_H
#define GWSIM_GATEWAY_RUN_ERROR_H

#include <string>

namespace gwsim::gw {

class RunError {
public:
    // Always false, for "return fail(...)".
    bool fail(const std::string &message, bool lab = false) {
        if (text_.empty()) {
            text_ = message;
        }
        lab_ = lab_ || lab;
        return false;
    }
    bool any() const { return !text_.empty(); }
    const std::string &text() const { return text_; }
    bool lab() const { return lab_; }

private:
    std::string text_;
    bool lab_ = false;
};

}  // namespace gwsim::gw

#endif
