#pragma once

#include <optional>

// Whether a zone plays its loop: the one rule the engine, the editor's panels and its loop
// tools share.
//
// A zone whose `loopEnabled` is set (on itself, its group or all groups) loops as it says.
// One that says nothing loops when it has a loop end past the first frame: its own
// `loopEnd`, or the loop end its file stores when it sets none. So a zone given loop points
// (by hand, by a tool, or by its file) loops without being told to.
constexpr bool zonePlaysLoop (std::optional<bool> loopEnabledSetting, int loopEnd) noexcept
{
    return loopEnabledSetting.has_value() ? *loopEnabledSetting : loopEnd > 0;
}
