// The benchmark's table for people and its lines for programs.
#include "quality/bench/bench_figures.h"

#include <cstdio>

namespace {

const char* Verdict(const Figure& figure)
{
    if (!figure.limit) {
        return "";
    }
    return figure.Meets() ? "meets" : "MISSES";
}

} // namespace

void FigureTable::PrintTable() const
{
    std::printf("%-34s %12s %-8s %-10s %-7s %s\n", "figure", "value", "unit", "target", "", "meaning");
    for (const Figure& figure : figures_) {
        char target[32] = "";
        if (figure.limit) {
            std::snprintf(target, sizeof target, "%s %g", figure.atLeast ? ">=" : "<=", *figure.limit);
        }
        std::printf("%-34s %12.4g %-8s %-10s %-7s %s\n", figure.name.c_str(), figure.value, figure.unit.c_str(),
                    target, Verdict(figure), figure.meaning.c_str());
    }
}

void FigureTable::PrintLines() const
{
    for (const Figure& figure : figures_) {
        std::printf("%s %.6g %s\n", figure.name.c_str(), figure.value, figure.unit.c_str());
    }
}

int FigureTable::Misses() const
{
    int misses = 0;
    for (const Figure& figure : figures_) {
        if (!figure.Meets()) {
            ++misses;
        }
    }
    return misses;
}
