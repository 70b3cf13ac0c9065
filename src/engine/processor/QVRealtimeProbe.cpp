#include "engine/processor/QVRealtimeProbe.h"

// Weak, so that a checker's own definition replaces this one when it is linked in.
namespace QVRealtimeProbe
{
    __attribute__ ((weak, noinline)) void spinWaited() noexcept {}
}
