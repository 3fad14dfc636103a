#include <libutilkit/qqvmacstyle.h>

#include <QStyleFactory>

namespace qv {

// QProxyStyle owns the base style it is given.
QQvMacStyle::QQvMacStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QQvMacStyle::~QQvMacStyle() = default;

} // namespace qv
