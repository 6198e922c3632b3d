// median.cpp - the median of a list of timings.
#include "scene/median.h"

#include <algorithm>
#include <cstddef>

namespace zarScene {

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    return values[mid];
}

} // namespace zarScene
