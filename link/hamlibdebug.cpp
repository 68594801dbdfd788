/*
 * Installs one callback for all of Hamlib's debug output. It counts error-level messages in a
 * per-thread counter, which ErrorWatch snapshots and compares. It prints messages up to the chosen
 * level.
 */
#include "link/hamlibdebug.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace hamlib {

namespace {

std::atomic<int> g_shown{RIG_DEBUG_NONE};
thread_local unsigned long t_errors = 0;

int route(enum rig_debug_level_e level, rig_ptr_t, const char *format, va_list arguments)
{
    if (level <= RIG_DEBUG_ERR)
        ++t_errors;
    if (level <= g_shown.load(std::memory_order_relaxed))
        std::vfprintf(stderr, format, arguments);
    return 0;
}

} // namespace

void setDebugLevel(int shown)
{
    g_shown.store(std::clamp(shown, int(RIG_DEBUG_NONE), int(RIG_DEBUG_CACHE)), std::memory_order_relaxed);
    rig_set_debug_callback(route, nullptr);
    // Hamlib is kept at ERR or above even when nothing is shown, so that error messages still
    // reach route and are counted.
    rig_set_debug(rig_debug_level_e(std::max(g_shown.load(), int(RIG_DEBUG_ERR))));
}

int debugLevel()
{
    return g_shown.load(std::memory_order_relaxed);
}

ErrorWatch::ErrorWatch() : m_start(t_errors) {}

bool ErrorWatch::sawError() const
{
    return t_errors != m_start;
}

} // namespace hamlib
