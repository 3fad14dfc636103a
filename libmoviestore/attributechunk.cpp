/*
 * Keeps a movie's attributes as texts in a sorted map and converts the map to and from lines of
 * "key=value". The typed setters turn their value into text and meet in _set(), which refuses bad
 * keys and encodes line feeds; the getters convert back on each call. Since attributes() also
 * hands out the map itself, dump() repeats both checks before it writes.
 */
#include <libmoviestore/attributechunk.h>

#include <libjournal/logger.h>

#include <QStringList>
#include <cstdio>

namespace qv {

namespace {

const Logger* const s_logger = Logger::logger("dataio.attributechunk");

const QChar kBell(7);
const QChar kLineFeed('\n');

// A raw line feed in a value would end its line and make the rest look like another attribute.
// Nothing here turns BEL back, so readers of a value receive the BEL characters.
QString encodeLineFeeds(const QString& value)
{
    if (!value.contains(kLineFeed))
        return value;
    QString copy = value;
    copy.replace(kLineFeed, kBell);
    return copy;
}

} // namespace

AttributeChunk::~AttributeChunk() = default;

// The "#" is looked for after trimming because parse() trims each line first: a key "  #a" would
// come back as a comment line. A "=" in the key would move the split between key and value.
bool AttributeChunk::isStorableKey(const QString& key)
{
    const QString trimmed = key.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')) && !key.contains(QLatin1Char('=')) &&
           !key.contains(kLineFeed);
}

bool AttributeChunk::get(const QString& key, QString& value) const
{
    const auto it = _attrMap.find(key);
    if (it == _attrMap.end())
        return false;
    value = it->second._val;
    return true;
}

// Decimal only. When the key exists but its text is no number, value becomes 0 and the result is
// false; the float version does the same.
bool AttributeChunk::get(const QString& key, int& value) const
{
    const auto it = _attrMap.find(key);
    if (it == _attrMap.end())
        return false;
    bool ok = false;
    value = it->second._val.toInt(&ok, 10);
    return ok;
}

bool AttributeChunk::get(const QString& key, float& value) const
{
    const auto it = _attrMap.find(key);
    if (it == _attrMap.end())
        return false;
    bool ok = false;
    value = it->second._val.toFloat(&ok);
    return ok;
}

bool AttributeChunk::get(const QString& key, char& value) const
{
    const auto it = _attrMap.find(key);
    // Only a text of exactly one character qualifies, so "12" is refused.
    if (it == _attrMap.end() || it->second._val.size() != 1)
        return false;
    const ushort code = it->second._val.at(0).unicode();
    // A character outside Latin-1 does not fit a char and is given as 0, still with true.
    value = code < 256 ? static_cast<char>(code) : 0;
    return true;
}

void AttributeChunk::set(const QString& key, int value) { _set(key, QString::number(value)); }

void AttributeChunk::set(const QString& key, char value) { _set(key, QString(QChar::fromLatin1(value))); }

void AttributeChunk::set(const QString& key, float value)
{
    // Seven significant digits, so 0.1 is stored as "1.000000e-01".
    _set(key, QString::number(static_cast<double>(value), 'e', 6));
}

void AttributeChunk::set(const QString& key, const QString& value) { _set(key, value); }

void AttributeChunk::_set(const QString& key, const QString& value)
{
    if (!isStorableKey(key)) {
        QV_LOG_WARNING(
            s_logger, SOFTWARE, QStringLiteral("AC_S_BADKEY"),
            QStringLiteral("Attribute key [%1] cannot be stored in a movie file; attribute ignored.").arg(key));
        return;
    }
    _attrMap[key]._val = encodeLineFeeds(value);
}

int AttributeChunk::erase(const QString& key) { return static_cast<int>(_attrMap.erase(key)); }

void AttributeChunk::dump(QString& text) const
{
    for (const auto& kv : _attrMap) {
        // The map is writable directly, so the text form is guarded here too.
        if (!isStorableKey(kv.first)) {
            QV_LOG_WARNING(s_logger, SOFTWARE, QStringLiteral("AC_D_BADKEY"),
                           QStringLiteral("Attribute key [%1] cannot be stored in a movie file; attribute not written.")
                               .arg(kv.first));
            continue;
        }
        text += kv.first;
        text += QLatin1Char('=');
        text += encodeLineFeeds(kv.second._val);
        text += kLineFeed;
    }
}

// Adds to the attributes already there; a key met again takes the later value.
void AttributeChunk::parse(const QString& text)
{
    const QStringList lines = text.split(kLineFeed, Qt::KeepEmptyParts);
    for (const QString& rawLine : lines) {
        // Trimming also removes a carriage return left by files with CR LF line ends, along with
        // spaces at the end of a value.
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // "^([^=]+)=(.+)$": a non-empty key before the first "=", a non-empty value after it.
        const int eq = line.indexOf(QLatin1Char('='));
        // No "=" gives -1 and an empty key gives 0. Only the first "=" splits: "a=b=c" becomes key
        // "a" with value "b=c".
        if (eq <= 0 || eq == line.size() - 1)
            continue;
        _attrMap[line.left(eq)]._val = line.mid(eq + 1);
    }
}

void AttributeChunk::merge(const AttributeChunk& other)
{
    for (const auto& kv : other._attrMap)
        _attrMap[kv.first] = kv.second;
}

void AttributeChunk::safeMerge(const AttributeChunk& other, MergeFlags flags)
{
    for (const auto& kv : other._attrMap) {
        const QString& key = kv.first;
        if (key == QLatin1String("endian") || key == QLatin1String("compression_type"))
            continue;
        if (flags.testFlag(RemoveFrameTimer) && key.startsWith(QLatin1String("frame_timer")))
            continue;
        if (flags.testFlag(RemovePlugEvent) && key.startsWith(QLatin1String("plug_event")))
            continue;
        // insert() does nothing for a key already present, which is what lets this list's own
        // values win; merge() assigns instead.
        _attrMap.insert(kv);
    }
}

QString AttributeChunk::formatComment(const QString& text)
{
    QString copy = text;
    // BEL must go first. In the other order the line feeds just turned into BEL would become
    // spaces too, and the line breaks would be lost.
    copy.replace(kBell, QLatin1Char(' '));
    copy.replace(kLineFeed, kBell);
    return copy;
}

void AttributeChunk::dumpDebug() const
{
    std::printf("Attribute Chunk Dump:\n");
    std::printf("Number of items: %d\n", static_cast<int>(_attrMap.size()));
    for (const auto& kv : _attrMap)
        std::printf("%s -> %s\n", kv.first.toLocal8Bit().constData(), kv.second._val.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace qv
