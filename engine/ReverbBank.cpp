#include "engine/ReverbBank.h"

namespace tw
{
// The program's one bank is compiled here once; other tank types instantiate from the header.
template class BasicReverbBank<SpringTank>;
} // namespace tw
