// median.h - the median the tools and the benchmarks report timings by.
#ifndef ZAR_SCENE_MEDIAN_H
#define ZAR_SCENE_MEDIAN_H

#include <vector>

namespace zarScene {

// Median of the values (0 for none).
double Median(std::vector<double> values);

} // namespace zarScene

#endif // ZAR_SCENE_MEDIAN_H
