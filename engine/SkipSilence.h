#pragma once

// Whether the signal path stops computing what cannot be heard (1, the default): a reverb section
// that is neither fed nor heard once it has rung out (ReverbBank), and the tape echo's head
// filters while no head is heard once their states repeat (TapeEcho::idleHeadChain). 0 runs
// everything regardless, for the reference builds in tests. This is its one home: every file that
// reads it includes this header.
#ifndef TW_SKIP_SILENCE
#define TW_SKIP_SILENCE 1
#endif

#if TW_SKIP_SILENCE != 0 && TW_SKIP_SILENCE != 1
#error "TW_SKIP_SILENCE must be 0 or 1"
#endif

namespace tw
{
/** TW_SKIP_SILENCE as a constant, so that a reader missing the include fails to compile. */
inline constexpr bool kSkipSilence = TW_SKIP_SILENCE == 1;
} // namespace tw
