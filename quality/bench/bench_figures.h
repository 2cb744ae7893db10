// The figures of one benchmark run: a table for people, then one line per
// figure for programs ("name value unit").
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Figure {
    std::string name;     // machine-readable, e.g. "send_ratio_channel"
    double value = 0.0;
    std::string unit;     // "ratio", "us", "ms", "percent"
    std::string meaning;  // one line for the table
    std::optional<double> limit; // the target, when the figure has one: value at most this
    bool atLeast = false;        // the target is a floor instead: value at least the limit
    bool Meets() const { return !limit || (atLeast ? value >= *limit : value <= *limit); }
};

class FigureTable {
public:
    void Add(Figure figure) { figures_.push_back(std::move(figure)); }
    void PrintTable() const;
    void PrintLines() const;
    // Figures with a target that they miss.
    int Misses() const;

private:
    std::vector<Figure> figures_;
};
