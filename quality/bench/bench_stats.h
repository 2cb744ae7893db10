// Order statistics of a set of samples.
#pragma once

#include <vector>

// The sample below which the fraction p (0 to 1) of the samples lie, by the
// nearest rank; 0 for no samples.
double Percentile(std::vector<double> samples, double p);
inline double Median(std::vector<double> samples)
{
    return Percentile(std::move(samples), 0.5);
}
