#ifndef QV_TEST_QSTRINGPRINT_H
#define QV_TEST_QSTRINGPRINT_H

// GoogleTest prints QString values in failure messages as quoted text.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

#endif
