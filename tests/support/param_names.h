// Table-driven tests: a row prints as its label, in failure messages and in
// the test's name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

template <typename Row>
    requires requires(const Row& row) { row.label; }
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.label;
}

// The name of a table row's test: its label, which must be a valid test name
// (letters, digits and underscores).
template <typename Row>
std::string LabelOf(const ::testing::TestParamInfo<Row>& row)
{
    return row.param.label;
}
