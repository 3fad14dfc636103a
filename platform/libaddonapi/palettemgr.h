#ifndef QV_PALETTEMGR_H
#define QV_PALETTEMGR_H

#include <libbasics/qvpalette.h>

#include <QString>
#include <QStringList>

#include <list>
#include <map>

namespace qv {

// The named palettes of some folders: one ".PAL" file per palette, whose complete base name
// is the palette's name. A file holds the movie palette keys in the attribute text form, one
// "key=value" line each, without prefix:
//   pal_name=Hot
//   pal_cropMin=0
//   pal_cropMax=4095
//   pal_nbcols=2
//   pal_n0_val=0   pal_n0_r=0 pal_n0_g=0 pal_n0_b=0      (one line per key)
//   pal_n1_val=1   pal_n1_r=1 pal_n1_g=1 pal_n1_b=1
// Files are outside input: one that is too large, unreadable, or lacks a node list is left
// out of the list (logged), never half read. GUI thread only.
class PaletteMgr
{
public:
    // The shipped palettes ("share/palettes" of the resource folder), then the user's own
    // (userFolder()); a user palette hides a shipped one of the same name. Saves go to the
    // user's folder.
    PaletteMgr();
    // Only the palettes of `folder`; saves go there.
    explicit PaletteMgr(const QString& folder);

    // (Re)reads the folders; the number of palettes found.
    int load();
    // Names in listing order: each folder's names sorted, folders in order.
    void paletteList(std::list<QString>& names) const;
    bool hasPalette(const QString& name) const;
    // The palette of that name; a freshly constructed palette (empty name, no nodes) when unknown.
    QvPalette palette(const QString& name) const;
    // Writes pal as "<save folder>/<pal._name>.PAL", atomically, creating the folder; the name
    // must be a plain file name. False (logged) on any failure, the former file then intact.
    bool savePalette(const QvPalette& pal);

    QStringList folders() const { return _folders; }

    // "<QVLUMORA_WRITE>/plugins/<login>/palettes"; empty without a writable folder.
    static QString userFolder();
    static QString shippedFolder();
    // Reads one palette file; false with the reason in *error.
    static bool readPaletteFile(const QString& path, QvPalette& pal, QString* error = nullptr);
    // The file's bytes for pal.
    static QByteArray paletteFileContent(const QvPalette& pal);

    static constexpr qint64 kMaxFileSize = 256 * 1024;
    static constexpr int kMaxNodes = 4096;

private:
    QStringList _folders;
    QString _saveFolder;
    std::list<QString> _order;
    std::map<QString, QvPalette> _palettes;
};

} // namespace qv

#endif
