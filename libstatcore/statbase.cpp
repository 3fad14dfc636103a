/*
 * Reduces a vector of values to one number, one class per statistic. Each compute() first calls
 * checkNotEmpty(), whose failed assertion throws, so the code after it can dereference an iterator
 * or divide by the size. Of these classes only StatMedian stores its result in the shared _value;
 * the others just return it.
 */
#include "statbase.h"

#include <libbasics/mathutil.h>
#include <libbasics/qvassert.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The reported location combines the caller's function name with the file and line of this helper.
void checkNotEmpty(const std::vector<double>& v, const char* function)
{
    if (v.empty())
        assertFailed(QStringLiteral("Cannot compute stat on empty vector"), LocationInfo(__FILE__, function, __LINE__));
}

} // namespace

StatBase::StatBase(const QString& name) : QObject(nullptr), _name(name) {}

StatBase::StatBase(const StatBase& other) : QObject(nullptr), _name(other._name), _value(other._value) {}

StatBase::~StatBase() = default;

QString StatBase::getName() const { return _name; }

StatMax::StatMax(const QString& name) : StatBase(name) {}

double StatMax::compute(const std::vector<double>& v)
{
    checkNotEmpty(v, "compute");
    return *std::max_element(v.begin(), v.end());
}

StatMean::StatMean(const QString& name) : StatBase(name) {}

double StatMean::compute(const std::vector<double>& v)
{
    checkNotEmpty(v, "compute");
    double sum = 0.0;
    for (double x : v)
        sum += x;
    return double(iRound(sum / double(v.size())));
}

StatMedian::StatMedian(const QString& name) : StatBase(name) {}

double StatMedian::compute(const std::vector<double>& v)
{
    checkNotEmpty(v, "compute");
    // nth_element() reorders its range, so it works on a copy and the caller's vector keeps its
    // order.
    _work.assign(v.begin(), v.end());
    // Position size / 2 counts from 0: {4, 1, 3, 2} gives position 2, the value 3.
    const auto k = _work.begin() + std::ptrdiff_t(_work.size() / 2);
    std::nth_element(_work.begin(), k, _work.end());
    _value = *k;
    return _value;
}

StatMin::StatMin(const QString& name) : StatBase(name) {}

double StatMin::compute(const std::vector<double>& v)
{
    checkNotEmpty(v, "compute");
    return *std::min_element(v.begin(), v.end());
}

StatStd::StatStd(const QString& name) : StatBase(name) {}

double StatStd::compute(const std::vector<double>& v)
{
    checkNotEmpty(v, "compute");
    double sum = 0.0;
    for (double x : v)
        sum += x;
    double squareSum = 0.0;
    for (double x : v)
        squareSum += x * x;
    const double sizef = double(v.size());
    const double mean = sum / sizef;
    // Rounding can make the difference slightly negative for nearly equal values, and the root
    // would then be NaN.
    const double variance = std::max(0.0, squareSum / sizef - mean * mean);
    return std::sqrt(variance);
}

} // namespace qv
