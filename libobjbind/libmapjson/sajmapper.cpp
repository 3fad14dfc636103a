/*
 * Passes reader events on as mapper commands one for one, except null and end of value, which send
 * nothing.
 */
#include <libmapjson/sajmapper.h>

#include <libobjbind/mappercmdinterface.h>

#include <QString>

namespace qv {

namespace {
QString fromBytes(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
} // namespace

void SajMapper::handleBeginObject() { m_mci->beginObj(); }
void SajMapper::handleEndObject() { m_mci->endObj(); }
void SajMapper::handleBeginArray() { m_mci->beginArray(); }
void SajMapper::handleEndArray() { m_mci->endArray(); }
void SajMapper::handleKey(const std::string& key) { m_mci->name(fromBytes(key)); }
void SajMapper::handleString(const std::string& text) { m_mci->value(fromBytes(text)); }
void SajMapper::handleInt(int v) { m_mci->value(v); }
void SajMapper::handleDouble(double v) { m_mci->value(v); }
void SajMapper::handleBool(bool v) { m_mci->value(v); }
void SajMapper::handleNull() {}
void SajMapper::handleEndValue() {}

} // namespace qv
