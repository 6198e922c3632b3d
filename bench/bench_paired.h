// bench_paired.h - a ratio of two timed passes that drift does not move.
#ifndef ZAR_BENCH_PAIRED_H
#define ZAR_BENCH_PAIRED_H

#include <algorithm>
#include <chrono>

namespace zarBench {

// Fastest of alternating passes of a and b (rounds of two each): a / b.
template <class A, class B>
double PairedRatio(A&& a, B&& b, int rounds = 12) {
    double best_a = 1e300, best_b = 1e300;
    const auto time = [](auto&& pass) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) best_a = std::min(best_a, time(a));
        for (int k = 0; k < 2; ++k) best_b = std::min(best_b, time(b));
    }
    return best_a / best_b;
}

} // namespace zarBench

#endif // ZAR_BENCH_PAIRED_H
