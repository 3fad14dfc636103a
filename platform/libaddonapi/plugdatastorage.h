#ifndef QV_PLUGDATASTORAGE_H
#define QV_PLUGDATASTORAGE_H

#include <libmoviestore/attributechunk.h>

#include <QColor>
#include <QString>
#include <string>

namespace qv {

// The persistent settings of one named owner (a plug-in or a render) for the logged
// user: one file "<name>.cfg" in "<QVLUMORA_WRITE>/plugins/<login>/", holding the
// attribute list's text form. The constructor loads what earlier runs saved; save()
// replaces the file atomically, so an interrupted save leaves the previous settings.
// Names are restricted to letters, digits, '_', '-' and '.' (not leading); any other
// name gives a storage that loads and saves nothing. GUI thread only.
class PlugDataStorage
{
public:
    explicit PlugDataStorage(const std::string& name);
    explicit PlugDataStorage(const QString& name);
    virtual ~PlugDataStorage();

    // Reloads the saved settings, dropping unsaved changes; false when nothing was read.
    bool init();
    // Makes the current settings persistent; false (logged) when the file cannot be written.
    bool save();
    // The folder of the settings file; empty without a writable folder or a valid name.
    QString filePath() const { return _filePath; }
    QString fileName() const { return _fileName; }

    AttributeChunk& attributeChunk() { return _attributes; }
    const AttributeChunk& attributeChunk() const { return _attributes; }

    bool get(const QString& key, int& value) const { return _attributes.get(key, value); }
    bool get(const QString& key, float& value) const { return _attributes.get(key, value); }
    bool get(const QString& key, QString& value) const { return _attributes.get(key, value); }
    // False when absent or not a colour.
    bool get(const QString& key, QColor& value) const;
    void set(const QString& key, int value) { _attributes.set(key, value); }
    void set(const QString& key, float value) { _attributes.set(key, value); }
    void set(const QString& key, const QString& value) { _attributes.set(key, value); }
    // Stored as "#aarrggbb".
    void set(const QString& key, const QColor& value);
    void clear() { _attributes.clear(); }

    static bool isValidName(const QString& name);

protected:
    QString _plugName;
    QString _userName;
    QString _fileName;
    QString _filePath;
    AttributeChunk _attributes;
};

} // namespace qv

#endif
