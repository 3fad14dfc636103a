#ifndef QV_STATBASE_H
#define QV_STATBASE_H

#include <QObject>
#include <QString>
#include <vector>

namespace qv {

// A named statistic that reduces the fibre values of one region on one frame (any order,
// never changed) to one number. compute() on an empty vector fails the common assertion
// "Cannot compute stat on empty vector". GUI thread only.
class StatBase : public QObject
{
    Q_OBJECT
public:
    explicit StatBase(const QString& name);
    // Same name and last value, a fresh QObject without parent.
    StatBase(const StatBase& other);
    ~StatBase() override;

    virtual QString getName() const;
    virtual double compute(const std::vector<double>& v) = 0;

protected:
    QString _name;
    double _value = 0.0;
};

// Largest value.
class StatMax : public StatBase
{
public:
    explicit StatMax(const QString& name);
    double compute(const std::vector<double>& v) override;
};

// Arithmetic mean rounded half up (floor(mean + 0.5)).
class StatMean : public StatBase
{
public:
    explicit StatMean(const QString& name);
    double compute(const std::vector<double>& v) override;
};

// Middle value, the upper one for an even count; the result is kept as the last value.
class StatMedian : public StatBase
{
public:
    explicit StatMedian(const QString& name);
    double compute(const std::vector<double>& v) override;
    double value() const { return _value; }

private:
    // The working copy, kept between calls so that each frame reuses its allocation.
    std::vector<double> _work;
};

// Smallest value.
class StatMin : public StatBase
{
public:
    explicit StatMin(const QString& name);
    double compute(const std::vector<double>& v) override;
};

// Population standard deviation (divided by n); not offered by the manager.
class StatStd : public StatBase
{
    Q_OBJECT
public:
    explicit StatStd(const QString& name);
    double compute(const std::vector<double>& v) override;
};

} // namespace qv

#endif
