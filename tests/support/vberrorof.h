#pragma once

#include "app/vberror.h"

#include <QString>
#include <functional>

namespace testsupport {

// The number of the VbError that call raises, 0 when it raises none; the
// error's message goes to description when one is asked for.
inline int errorOf(const std::function<void()> &call, QString *description = nullptr)
{
    try {
        call();
    } catch (const VbError &error) {
        if (description)
            *description = error.description();
        return error.number();
    }
    return 0;
}

} // namespace testsupport
