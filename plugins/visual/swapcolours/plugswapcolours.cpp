/*
 * Turns a name chosen in the combo box into a palette set on the host, or into the saving or
 * loading of a ".PAL" file. init() and setDefault() read the remembered name from _store and hand
 * it to selectPalette() through _applyRemembered(). selectPalette() takes PCB_PALMODIFIED off
 * while it works and puts it back at the end; a palette changed elsewhere arrives at
 * paletteModified(), which refreshes the gui. The file dialogs are passed to the gui's timer
 * instead of being opened inside selectPalette().
 */
#include "plugswapcolours.h"

#include "pluginguiswapcolours.h"

#include <libaddonapi/palettemgr.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/savefiledialog.h>
#include <libutilkit/nicedtimer.h>
#include <libutilkit/stringmanip.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

const QString kPalName = QStringLiteral("palName");

QString displayName(const QString& path) { return StringManip::formatPath(QFileInfo(path).fileName(), false); }

} // namespace

PlugSwapColours::PlugSwapColours(PluginInterface* host)
    : PluginTmpl<PluginGuiSwapColours>(host), _store(QStringLiteral("swapcolours"))
{}

PlugSwapColours::~PlugSwapColours()
{
    if (_gui) {
        _gui->unsetPlugin(static_cast<PluginBase*>(this));
        _gui = nullptr;
    }
    _store.save();
}

bool PlugSwapColours::inAcquisition() const { return _parent->getEnvironment() == QLatin1String("acquisition"); }

void PlugSwapColours::_applyRemembered()
{
    if (!inAcquisition())
        return;
    // A remembered name that no longer exists changes nothing in selectPalette(); the default
    // palette is set only when no name is held.
    if (!_lastSessionPalName.isEmpty())
        selectPalette(_lastSessionPalName);
    else
        _parent->setPalette(_parent->defaultPalette());
}

void PlugSwapColours::init()
{
    _store.attributeChunk().get(kPalName, _lastSessionPalName);
    activate(true);
    registerCallback(PCB_LOADMOVIE, false);
    registerCallback(PCB_PALMODIFIED, false);
    // Comes last: it needs the name read above, and selectPalette() removes PCB_PALMODIFIED and
    // registers it again.
    _applyRemembered();
}

void PlugSwapColours::setDefault()
{
    _store.init();
    _store.attributeChunk().get(kPalName, _lastSessionPalName);
    _applyRemembered();
}

void PlugSwapColours::loadMovie()
{
    // Off during the refresh, so that a palette notice raised by it cannot start a second one
    // through paletteModified().
    removeCallback(PCB_PALMODIFIED);
    if (_gui)
        _gui->updateGuiState();
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugSwapColours::paletteModified()
{
    if (_gui)
        _gui->updateGuiState();
}

void PlugSwapColours::selectPalette(const QString& name)
{
    removeCallback(PCB_PALMODIFIED);
    if (_gui)
        _gui->timer()->disconnect();
    if (name.contains(QLatin1String("___"))) {
        // The separator: nothing to apply.
    } else if (name.startsWith(QLatin1String("Default"))) {
        // Only the start is compared, so a managed palette named "Default 2" would also give the
        // default palette and is never looked up.
        _parent->setPalette(_parent->defaultPalette());
    } else if (name == QLatin1String("Save current LUT") || name == QLatin1String("Load LUT")) {
        if (_gui) {
            if (name == QLatin1String("Save current LUT"))
                _gui->timer()->schedule(this, &PlugSwapColours::saveCurrentLut);
            else
                _gui->timer()->schedule(this, &PlugSwapColours::loadLutFromFile);
        }
    } else {
        // cur may refer to the host's own palette, so all that is needed from it is read before
        // setPalette().
        const QvPalette& cur = _parent->currentPalette();
        QvPalette pal = _parent->palette(name);
        // An unknown name (a palette removed since) would apply a palette without colours.
        if (!pal._nodes.empty() && !cur._nodes.empty()) {
            if (inAcquisition())
                _store.attributeChunk().set(kPalName, name);
            // The new colours take over the limits in use: with current nodes running from 100 to
            // 900, adjustNodeValues() gets 100 and 900, whatever range the named palette was
            // defined for.
            pal._cropMinInt = cur._cropMinInt;
            pal._cropMaxInt = cur._cropMaxInt;
            pal._highSignalCol = cur._nodes.back()._col;
            pal._lowSignalCol = cur._nodes.front()._col;
            pal.adjustNodeValues(cur._nodes.front()._val, cur._nodes.back()._val);
            _parent->setPalette(pal);
        }
    }
    if (_gui)
        _gui->updateGuiState();
    registerCallback(PCB_PALMODIFIED, false);
}

void PlugSwapColours::saveCurrentLut()
{
    const QString folder = PaletteMgr::userFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QWidget* parent = _gui ? _gui->comboBox() : nullptr;
    SaveFileDialog dialog(parent, QStringLiteral("Save current LUT"), folder, QStringLiteral("PAL (*.PAL)"), QString(),
                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("PAL"));
    QString path, ext, type;
    if (!dialog.run(path, ext, type))
        return;
    const QFileInfo info(path);
    QvPalette copy = _parent->currentPalette();
    // completeBaseName() drops the last suffix alone: "warm.v2.PAL" is saved as "warm.v2", the
    // name loadLutFromFile() looks for. The copy is renamed, the palette in use is not.
    copy._name = info.completeBaseName();
    PaletteMgr mgr(info.absolutePath());
    if (mgr.savePalette(copy))
        DialogService::instance()->information(nullptr, QStringLiteral("Saving done"),
                                               QStringLiteral("File %1 saved.").arg(displayName(path)));
    else
        DialogService::instance()->warning(
            nullptr, QStringLiteral("Saving failed"),
            QStringLiteral("Could not save palette into file %1.").arg(displayName(path)));
}

void PlugSwapColours::loadLutFromFile()
{
    const QString folder = PaletteMgr::userFolder();
    QWidget* parent = _gui ? _gui->comboBox() : nullptr;
    SaveFileDialog dialog(parent, QStringLiteral("Load user-defined LUT"), folder, QStringLiteral("PAL (*.PAL)"),
                          QString(), QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("PAL"));
    QString path, ext, type;
    if (!dialog.run(path, ext, type))
        return;
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    QvPalette copy;
    // A file called just ".PAL" has an empty base name; copy then stays blank and the warning
    // below is shown.
    if (!base.isEmpty()) {
        PaletteMgr mgr(info.absolutePath());
        mgr.load();
        copy = mgr.palette(base);
    }
    if (base.isEmpty() || copy._name != base) {
        DialogService::instance()->warning(
            nullptr, QStringLiteral("Loading failed"),
            QStringLiteral("Could not load palette from file %1.").arg(displayName(path)));
        return;
    }
    // Only the crop limits are taken from the palette in use; the nodes keep the values read from
    // the file, unlike in selectPalette().
    copy._cropMinInt = _parent->currentPalette()._cropMinInt;
    copy._cropMaxInt = _parent->currentPalette()._cropMaxInt;
    copy._name = QStringLiteral("Load LUT");
    _parent->setPalette(copy);
}

void PlugSwapColours::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace qv
