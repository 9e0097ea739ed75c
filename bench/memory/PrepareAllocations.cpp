// Memory the DSP asks for in prepare, measured inside: every operator new of this process is
// counted, and the bytes requested while prepare runs are what an object keeps for its signal.
//
//   TarnwellPrepareAllocations [sample rate in Hz ...]   (default 48000 192000)
//
// Prints, per rate, each algorithm on its own (created and prepared, as a test prepares it) and a
// whole tw::TapeEcho (the tape loop and the reverb section with its ten algorithms, which share
// its two slots), created and prepared. KiB are 1024 bytes.
#include "engine/TapeEcho.h"
#include "reverbs/AlgorithmFactory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long long> requested { 0 };

const char* const kNames[] { "Plate", "Hall", "Room", "Spring", "Charon", "Halo", "Mirror", "Gate", "Drift", "Dust" };

double kib (long long bytes) { return (double) bytes / 1024.0; }
} // namespace

void* operator new (std::size_t n)
{
    requested += (long long) n;
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t n, std::align_val_t a)
{
    requested += (long long) n;
    const std::size_t al = (std::size_t) a;
    if (void* p = std::aligned_alloc (al, (n + al - 1) / al * al))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

int main (int argc, char** argv)
{
    std::vector<double> rates { 48000.0, 192000.0 };
    if (argc > 1)
    {
        rates.clear();
        for (int i = 1; i < argc; ++i)
            rates.push_back (std::atof (argv[i]));
    }

    for (const double rate : rates)
    {
        std::printf ("%.0f Hz\n", rate);
        long long sum = 0;
        for (int a = 0; a < qv::kNumAlgorithms; ++a)
        {
            const long long before = requested;
            auto algo = qv::makeAlgorithm (a);
            algo->prepare (rate);
            const long long bytes = requested - before;
            sum += bytes;
            std::printf ("  %-8s %9.0f KiB\n", kNames[a], kib (bytes));
        }
        std::printf ("  %-8s %9.0f KiB\n", "(sum)", kib (sum));

        const long long before = requested;
        auto echo = std::make_unique<tw::TapeEcho>();
        echo->prepare ((float) rate);
        std::printf ("  %-8s %9.0f KiB\n", "TapeEcho", kib (requested - before));
    }
    return 0;
}
