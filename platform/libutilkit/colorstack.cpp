/*
 * Keeps the free colours sorted by their rank in the default list, with colours from outside that
 * list behind them, so taking from the front always offers the lowest-ranked free default. A new
 * stack is empty until init or add fills it.
 */
#include "colorstack.h"

namespace qv {

QStringList ColorStack::getDefaultColors()
{
    // Distinct on the dark and palette-coloured frames of the viewer.
    static const QStringList colours = {
        QStringLiteral("#ff0000"), QStringLiteral("#00ff00"), QStringLiteral("#0000ff"), QStringLiteral("#ffff00"),
        QStringLiteral("#ff00ff"), QStringLiteral("#00ffff"), QStringLiteral("#ff8000"), QStringLiteral("#80ff00"),
        QStringLiteral("#0080ff"), QStringLiteral("#ff0080"), QStringLiteral("#8000ff"), QStringLiteral("#00ff80"),
        QStringLiteral("#ffffff"), QStringLiteral("#ff8080"), QStringLiteral("#80ff80"), QStringLiteral("#8080ff")};
    return colours;
}

void ColorStack::init() { _free = getDefaultColors(); }

QString ColorStack::grabColor()
{
    if (_free.isEmpty())
        return getDefaultColors().first();
    return _free.takeFirst();
}

void ColorStack::add(const QString& name)
{
    if (name.isEmpty() || _free.contains(name))
        return;
    const QStringList defaults = getDefaultColors();
    const int rank = defaults.indexOf(name);
    if (rank < 0) {
        _free.append(name);
        return;
    }
    // Finds the first free colour that ranks higher or is not a default one. With #ff0000 and
    // #0000ff free, #00ff00 has rank 1, passes rank 0, stops at rank 2 and goes in at index 1.
    int at = 0;
    while (at < _free.size()) {
        const int other = defaults.indexOf(_free.at(at));
        if (other < 0 || other > rank)
            break;
        ++at;
    }
    _free.insert(at, name);
}

bool ColorStack::remove(const QString& name) { return _free.removeAll(name) > 0; }

} // namespace qv
