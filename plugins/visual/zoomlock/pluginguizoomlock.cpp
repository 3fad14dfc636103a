/*
 * Builds the scale bar's button and popup and carries values between them and the plug-in.
 * _showPluginValues() copies from the plug-in to the widgets; _configure() copies back and stores.
 * createUserInterface() has to run before the other methods, which use its widgets unchecked,
 * while a null _plugin makes _openPopup(), _configure() and _activateCallback() return at once.
 */
#include "pluginguizoomlock.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libsettings/env.h>
#include <libuseraccess/rolemapper.h>
#include <libuseraccess/user.h>
#include <libuseraccess/useraccess.h>

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv {

PluginGuiZoomLock::PluginGuiZoomLock() = default;

PluginGuiZoomLock::~PluginGuiZoomLock() = default;

void PluginGuiZoomLock::createUserInterface(WPluginPanel* panel)
{
    _btn = new ConfigToolButton;
    _btn->setObjectName(QStringLiteral("zoomlock"));
    _btn->setCheckable(true);
    _btn->setIcon(QIcon(QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/plugins/scale.png"))));
    const QString help = tr("Display Scale Bar\nRight Click for Options");
    _btn->setToolTip(help);
    _btn->setWhatsThis(help);
    panel->addWidget(_btn);

    _popup = new QMenu(_btn);
    _btn->setMenu(_popup);
    _cornerBox = new QComboBox(_popup);
    _cornerBox->addItems(
        {PlugZoomLock::BOTTOM_RIGHT, PlugZoomLock::BOTTOM_LEFT, PlugZoomLock::TOP_RIGHT, PlugZoomLock::TOP_LEFT});
    _colourProbe = new QtColorPicker(_popup, -1, true);
    _colourProbe->setStandardColors();
    auto* layout = new QVBoxLayout(_popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(8);
    layout->addWidget(_colourProbe);
    layout->addWidget(_cornerBox);

    // After the layout is set, since it may add the text box to it.
    _followRole();

    connect(_btn, &QToolButton::toggled, this, &PluginGuiZoomLock::_activateCallback);
    connect(_btn, &ConfigToolButton::rightClick, this, &PluginGuiZoomLock::_openPopup);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &PluginGuiZoomLock::_configure);
    // activated is sent for the user's choices only, so setCurrentIndex() in _showPluginValues()
    // does not run _configure().
    connect(_cornerBox, QOverload<int>::of(&QComboBox::activated), this, &PluginGuiZoomLock::_configure);
}

void PluginGuiZoomLock::enable(bool on)
{
    _btn->setEnabled(on);
    if (!on) {
        _plugin = nullptr;
        // Without the block, unchecking would send toggled for a plug-in already let go.
        const QSignalBlocker block(_btn);
        _btn->setChecked(false);
    }
}

void PluginGuiZoomLock::_followRole()
{
    // No logged user counts as no role.
    const User* user = UserAccess::instance()->loggedUser();
    const bool staff = user && user->hasRole(ROLE_ZRV);
    if (staff && !_textCheckBox) {
        _textCheckBox = new QCheckBox(tr("Display text"), _popup);
        _popup->layout()->addWidget(_textCheckBox);
        connect(_textCheckBox, &QCheckBox::toggled, this, &PluginGuiZoomLock::_configure);
    } else if (!staff && _textCheckBox) {
        delete _textCheckBox;
        // Must be null again, as the other methods test the pointer to see whether the box exists.
        _textCheckBox = nullptr;
    }
}

bool PluginGuiZoomLock::enabled() { return _btn->isEnabled(); }

void PluginGuiZoomLock::updateGuiState() { _showActivation(_btn); }

void PluginGuiZoomLock::_showPluginValues()
{
    _colourProbe->setCurrentColor(_plugin->getColor());
    // A corner name missing from the list is written over the current entry, so that _configure()
    // reads the same name back.
    const int index = _cornerBox->findText(_plugin->getCornerName(), Qt::MatchExactly);
    if (index >= 0)
        _cornerBox->setCurrentIndex(index);
    else
        _cornerBox->setItemText(_cornerBox->currentIndex(), _plugin->getCornerName());
    if (_textCheckBox)
        _textCheckBox->setChecked(_plugin->_displayText);
}

void PluginGuiZoomLock::_openPopup()
{
    if (!_plugin)
        return;
    _followRole();
    _showPluginValues();
    _popup->popup(_btn->mapToGlobal(QPoint(0, _btn->height())));
}

void PluginGuiZoomLock::_configure()
{
    if (!_plugin)
        return;
    _popup->hide();
    // Without the box _displayText keeps its value.
    if (_textCheckBox)
        _plugin->_displayText = _textCheckBox->isChecked();
    _plugin->setColor(_colourProbe->currentColor());
    _plugin->setDisplayCorner(_cornerBox->currentText());
    _plugin->store();
}

void PluginGuiZoomLock::_blockInputSignals(bool b)
{
    _colourProbe->blockSignals(b);
    _cornerBox->blockSignals(b);
    if (_textCheckBox)
        _textCheckBox->blockSignals(b);
}

void PluginGuiZoomLock::_activateCallback(bool on)
{
    if (!_plugin)
        return;
    // The role comes before the block, so that a text box made here is blocked too. With signals
    // on, the first widget to change would run _configure() while the others still showed old
    // values, and these would be written to the plug-in.
    _followRole();
    _blockInputSignals(true);
    _showPluginValues();
    _blockInputSignals(false);
    _configure();
    _plugin->activate(on);
}

} // namespace qv
