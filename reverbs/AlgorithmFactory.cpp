/*
 * Maps a bank index to a newly allocated reverb algorithm, one case for each index 0 to 8; every
 * other index, negative or too large, reaches the default and gives Dust, so the call never
 * returns null.
 */
#include "reverbs/AlgorithmFactory.h"

#include "reverbs/Charon.h"
#include "reverbs/Drift.h"
#include "reverbs/Dust.h"
#include "reverbs/Gate.h"
#include "reverbs/Hall.h"
#include "reverbs/Halo.h"
#include "reverbs/Mirror.h"
#include "reverbs/Plate.h"
#include "reverbs/Room.h"
#include "reverbs/Spring.h"

namespace qv
{
std::unique_ptr<Algorithm> makeAlgorithm (int index)
{
    switch (index)
    {
        case 0: return std::make_unique<Plate>();
        case 1: return std::make_unique<Hall>();
        case 2: return std::make_unique<Room>();
        case 3: return std::make_unique<Spring>();
        case 4: return std::make_unique<Charon>();
        case 5: return std::make_unique<Halo>();
        case 6: return std::make_unique<Mirror>();
        case 7: return std::make_unique<Gate>();
        case 8: return std::make_unique<Drift>();
        // Index 9, the last of the kNumAlgorithms, comes here as well.
        default: return std::make_unique<Dust>();
    }
}
} // namespace qv
