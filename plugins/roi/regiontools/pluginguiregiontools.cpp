/*
 * Builds a row of tool buttons from a table and passes their clicks to the bound plug-in. A click
 * runs its slot, which hands _run() a plug-in method and the button concerned. For the operator
 * buttons the state then comes back: the plug-in changes its manager and has updateGuiState() show
 * the operator now in force. createUserInterface() must run before enable() or a click, since
 * those use the button pointers untested.
 */
#include "pluginguiregiontools.h"

#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>

namespace qv {

PluginGuiRegionTools::PluginGuiRegionTools() = default;

void PluginGuiRegionTools::createUserInterface(WPluginPanel* panel)
{
    const QString root = Env::getQVar("VOVOVUVU_VIVO");
    const struct
    {
        // Address of the member to fill, so the loop can store the new button in the right field.
        QToolButton** field;
        const char* icon;
        const char* tip;
        void (PluginGuiRegionTools::*slot)();
    } buttons[] = {
        {&_btnSelectAll, "regionpickall", QT_TR_NOOP("Select All ROI"), &PluginGuiRegionTools::_activateSelectAll},
        {&_btnUnselectAll, "roiunselectall", QT_TR_NOOP("De-Select All ROI"),
         &PluginGuiRegionTools::_activateUnselectAll},
        {&_btnCut, "roicut", QT_TR_NOOP("Cut Selected ROI"), &PluginGuiRegionTools::_activateCut},
        {&_btnCopy, "roicopy", QT_TR_NOOP("Copy Selected ROI"), &PluginGuiRegionTools::_activateCopy},
        {&_btnPaste, "roipaste", QT_TR_NOOP("Paste Selected ROI"), &PluginGuiRegionTools::_activatePaste},
        {&_btnDelete, "roidelete", QT_TR_NOOP("Delete Selected ROI"), &PluginGuiRegionTools::_activateDelete},
        {&_btnOr, "roisum", QT_TR_NOOP("ROI Union"), &PluginGuiRegionTools::_activateOr},
        {&_btnXor, "roixor", QT_TR_NOOP("ROI Exclusion"), &PluginGuiRegionTools::_activateXor},
        {&_btnInter, "roiinter", QT_TR_NOOP("ROI Intersection"), &PluginGuiRegionTools::_activateInter},
    };
    int n = 0;
    for (const auto& b : buttons) {
        auto* btn = new QToolButton;
        *b.field = btn;
        btn->setObjectName(QString::fromLatin1(b.icon));
        // The table holds bare names: "roicut" becomes <root>/share/icon/roi/roicut.png. The same
        // name is the object name, so renaming an icon also changes what findChild() or a style
        // sheet must look for.
        btn->setIcon(QIcon(
            QPixmap(root + QStringLiteral("/share/icon/roi/") + QString::fromLatin1(b.icon) + QStringLiteral(".png"))));
        panel->addWidget(btn);
        connect(btn, &QToolButton::clicked, this, b.slot);
        // QT_TR_NOOP only marked the text for extraction; the lookup happens here, at run time.
        const QString tip = tr(b.tip);
        btn->setToolTip(tip);
        btn->setWhatsThis(tip);
        ++n;
        // Splits the row into two selection buttons, four editing buttons and three operators, so
        // a new table entry may require other counts here.
        if (n == 2 || n == 6)
            panel->addSeparator();
    }
    // Must come before setChecked(), which Qt ignores on a button that is not checkable.
    for (QToolButton* b : {_btnOr, _btnXor, _btnInter})
        b->setCheckable(true);
    _btnOr->setChecked(true);
}

void PluginGuiRegionTools::enable(bool on)
{
    for (QToolButton* b : {_btnCopy, _btnCut, _btnPaste, _btnDelete})
        b->setEnabled(on);
}

bool PluginGuiRegionTools::enabled() { return _btnCopy && _btnCopy->isEnabled(); }

void PluginGuiRegionTools::updateGuiState()
{
    if (!_btnOr)
        return;
    QToolButton* checked = nullptr;
    if (!_plugin) {
        for (QToolButton* b : {_btnOr, _btnXor, _btnInter})
            b->setChecked(false);
        return;
    }
    switch (_plugin->getFiberOperator()) {
    case FB_UNION: checked = _btnOr; break;
    case FB_XOR: checked = _btnXor; break;
    case FB_INTER: checked = _btnInter; break;
    // Leaves the buttons alone for another operator, and guarantees that checked is not null
    // below.
    default: return;
    }
    for (QToolButton* b : {_btnOr, _btnXor, _btnInter})
        if (b != checked)
            b->setChecked(false);
    // A click on the operator already in force makes Qt uncheck its button; this sets it again,
    // without sending toggled().
    const QSignalBlocker block(checked);
    checked->setChecked(true);
}

void PluginGuiRegionTools::_run(void (PlugRegionTools::*op)(), QToolButton* own)
{
    if (_plugin)
        (_plugin->*op)();
    else
        own->setChecked(false);
}

void PluginGuiRegionTools::_activateCopy() { _run(&PlugRegionTools::activateCopy, _btnCopy); }
void PluginGuiRegionTools::_activateCut() { _run(&PlugRegionTools::activateCut, _btnCut); }
void PluginGuiRegionTools::_activatePaste() { _run(&PlugRegionTools::activatePaste, _btnPaste); }
void PluginGuiRegionTools::_activateDelete() { _run(&PlugRegionTools::activateDelete, _btnDelete); }
void PluginGuiRegionTools::_activateOr() { _run(&PlugRegionTools::activateOr, _btnOr); }
void PluginGuiRegionTools::_activateXor() { _run(&PlugRegionTools::activateXor, _btnXor); }
void PluginGuiRegionTools::_activateInter() { _run(&PlugRegionTools::activateInter, _btnInter); }
void PluginGuiRegionTools::_activateSelectAll() { _run(&PlugRegionTools::activateSelectAll, _btnSelectAll); }
void PluginGuiRegionTools::_activateUnselectAll() { _run(&PlugRegionTools::activateUnselectAll, _btnUnselectAll); }

} // namespace qv
