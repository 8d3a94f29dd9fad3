#pragma once
// The file rights of an ordinary user for a test run as root: while a WithoutRightsOverride
// lives, the calling thread has no capability that overrides a file's rights, so that a file of
// mode 0444 is refused to it as to everyone else (and, asked for, none of the administrator's
// rights either: a security.* attribute is then refused to it). Elsewhere it changes nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class WithoutRightsOverride {
public:
    explicit WithoutRightsOverride(bool noAdministrator = false)
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER
                                  | (noAdministrator ? 1u << CAP_SYS_ADMIN : 0u));
        changed_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutRightsOverride()
    {
        if (changed_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutRightsOverride(const WithoutRightsOverride&) = delete;
    WithoutRightsOverride& operator=(const WithoutRightsOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

} // namespace testsupport
