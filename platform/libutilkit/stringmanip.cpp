/*
 * Makes a path fit for display, at most 60 characters long on request.
 */
#include <libutilkit/stringmanip.h>

#include <QDir>

namespace qv {

QString StringManip::formatPath(const QString& path, bool elide)
{
    QString out = QDir::toNativeSeparators(path);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    const int maxLength = 60;
    // 28 characters, three dots and the last 29 make exactly 60.
    if (elide && out.size() > maxLength)
        out = out.left(maxLength / 2 - 2) + QStringLiteral("...") + out.right(maxLength / 2 - 1);
    return out;
}

} // namespace qv
