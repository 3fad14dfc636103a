#ifndef QV_QQVMACSTYLE_H
#define QV_QQVMACSTYLE_H

#include <QProxyStyle>

namespace qv {

// The suite's widget style: Qt's Fusion style, the same on every desktop. Hand it to
// QApplication::setStyle, which takes ownership.
class QQvMacStyle : public QProxyStyle
{
public:
    QQvMacStyle();
    ~QQvMacStyle() override;
};

} // namespace qv

#endif
