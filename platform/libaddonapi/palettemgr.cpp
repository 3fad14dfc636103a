/*
 * Reads palette files from an ordered list of folders into a map keyed by name, with a second list
 * for the listing order, and writes single palettes back. load() passes files through
 * readPaletteFile(), which fills the caller's palette only after its checks pass. savePalette()
 * writes the text made by paletteFileContent(), then updates the same map and list, which must
 * stay in step: one list entry per map key. The constructors only choose folders, so lookups find
 * nothing before a load() or a save.
 */
#include <libaddonapi/palettemgr.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/safesave.h>
#include <libjournal/logger.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libsettings/env.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("addonapi"); }

const QString kSuffix = QStringLiteral("PAL");

// savePalette() builds a path from the name, so separators are refused: "a/b" would point into
// another folder. A space (0x20) passes, control characters below it do not.
bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    return true;
}

} // namespace

PaletteMgr::PaletteMgr()
{
    _folders << shippedFolder();
    const QString user = userFolder();
    if (!user.isEmpty())
        _folders << user;
    // Stays empty without a user folder: shipped palettes still load, but savePalette() refuses.
    _saveFolder = user;
}

PaletteMgr::PaletteMgr(const QString& folder) : _folders(folder), _saveFolder(folder) {}

QString PaletteMgr::userFolder()
{
    // Built only to learn the user's settings folder; the palettes go in a subfolder of it.
    const PlugDataStorage store(QStringLiteral("palettes"));
    if (store.filePath().isEmpty())
        return QString();
    return QDir(store.filePath()).filePath(QStringLiteral("palettes"));
}

QString PaletteMgr::shippedFolder()
{
    return QDir::cleanPath(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/palettes"));
}

bool PaletteMgr::readPaletteFile(const QString& path, QvPalette& pal, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open: %1").arg(file.errorString()));
    // Asks for one byte more than the limit of 262144, so getting 262145 bytes proves the file too
    // large without reading the rest.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxFileSize));
    if (bytes.contains('\0'))
        return fail(QStringLiteral("not a text file"));
    AttributeChunk ac;
    ac.parse(QString::fromUtf8(bytes));
    int count = 0;
    if (!ac.get(QStringLiteral("pal_nbcols"), count) && !ac.get(QStringLiteral("pal_nbnodes"), count))
        return fail(QStringLiteral("no palette node count"));
    // Tested before the nodes are converted, so a count of 5000 is refused early.
    if (count < 1 || count > kMaxNodes)
        return fail(QStringLiteral("node count %1 out of 1..%2").arg(count).arg(kMaxNodes));
    QvPalette read;
    // The result must hold exactly the announced number of nodes: a count of 3 with two nodes
    // converted is refused.
    if (!AttributePaletteAdaptor::attributesToPalette(ac, read, QString()) || int(read._nodes.size()) != count)
        return fail(QStringLiteral("incomplete node list"));
    if (read._cropMinInt > read._cropMaxInt)
        return fail(QStringLiteral("crop minimum above crop maximum"));
    pal = std::move(read);
    return true;
}

QByteArray PaletteMgr::paletteFileContent(const QvPalette& pal)
{
    AttributeChunk ac;
    AttributePaletteAdaptor::paletteToAttributes(pal, ac, QString());
    QString text;
    ac.dump(text);
    return text.toUtf8();
}

int PaletteMgr::load()
{
    _order.clear();
    _palettes.clear();
    for (const QString& folder : _folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& file : files) {
            const QFileInfo info(dir.filePath(file));
            if (info.suffix().compare(kSuffix, Qt::CaseInsensitive) != 0)
                continue;
            // Strips only the last suffix, so "a.b.PAL" gives "a.b", the same name savePalette()
            // would have written it under.
            const QString name = info.completeBaseName();
            if (!isPlainFileName(name))
                continue;
            QvPalette pal;
            QString why;
            if (!readPaletteFile(info.filePath(), pal, &why)) {
                QV_LOG_WARNING(logger(), FILESYSTEM, QStringLiteral("PALETTE_READ"),
                               QStringLiteral("Palette file %1 ignored: %2").arg(info.filePath(), why));
                continue;
            }
            // The file name wins over a name stored inside: "Hot.PAL" holding pal_name=Warm is
            // listed as "Hot".
            pal._name = name;
            // A name met again in a later folder replaces the palette but keeps its first place in
            // the list, without a second entry.
            if (!_palettes.count(name))
                _order.push_back(name);
            _palettes[name] = std::move(pal);
        }
    }
    return int(_palettes.size());
}

void PaletteMgr::paletteList(std::list<QString>& names) const { names = _order; }

bool PaletteMgr::hasPalette(const QString& name) const { return _palettes.count(name) != 0; }

QvPalette PaletteMgr::palette(const QString& name) const
{
    const auto it = _palettes.find(name);
    return it == _palettes.end() ? QvPalette() : it->second;
}

bool PaletteMgr::savePalette(const QvPalette& pal)
{
    // A palette without nodes is refused because readPaletteFile() would reject its count on the
    // next load.
    if (_saveFolder.isEmpty() || !isPlainFileName(pal._name) || pal._nodes.empty()) {
        QV_LOG_WARNING(logger(), FILESYSTEM, QStringLiteral("PALETTE_WRITE"),
                       QStringLiteral("Palette [%1] not saved: no folder, bad name or no node").arg(pal._name));
        return false;
    }
    const QString path = QDir(_saveFolder).filePath(pal._name + QLatin1Char('.') + kSuffix);
    QString why;
    if (!QDir().mkpath(_saveFolder) || !saveFileSafely(path, paletteFileContent(pal), &why)) {
        QV_LOG_WARNING(logger(), FILESYSTEM, QStringLiteral("PALETTE_WRITE"),
                       QStringLiteral("Cannot write palette file %1 %2").arg(path, why));
        return false;
    }
    // Memory changes only after the file is written, so a failed save keeps the former entry. A
    // new name goes to the end until the next load() sorts it among its folder's names.
    if (!_palettes.count(pal._name))
        _order.push_back(pal._name);
    _palettes[pal._name] = pal;
    // Clears the transfo of the kept copy only; the caller's palette is const and not changed.
    _palettes[pal._name].setTransfo(nullptr);
    return true;
}

} // namespace qv
