#ifndef QV_PLUGINGUIREGIONTOOLS_H
#define QV_PLUGINGUIREGIONTOOLS_H

#include "plugregiontools.h"

class QToolButton;

namespace qv {

// Nine plain buttons driving the focused viewer's ROI editing tools; the three operator
// buttons show that viewer's fibre operator.
class PluginGuiRegionTools : public SimplePluginGui<PlugRegionTools>
{
    Q_OBJECT
public:
    PluginGuiRegionTools();

    QString name() const override { return QStringLiteral("regiontools"); }
    void createUserInterface(WPluginPanel* panel) override;
    // Cut, copy, paste and delete only.
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

public slots:
    void _activateCopy();
    void _activateCut();
    void _activatePaste();
    void _activateDelete();
    void _activateOr();
    void _activateXor();
    void _activateInter();
    void _activateSelectAll();
    void _activateUnselectAll();

private:
    // Runs the operation on the bound plug-in; unbound, undoes the click on `own`.
    void _run(void (PlugRegionTools::*op)(), QToolButton* own);

    QToolButton* _btnCopy = nullptr;
    QToolButton* _btnCut = nullptr;
    QToolButton* _btnPaste = nullptr;
    QToolButton* _btnDelete = nullptr;
    QToolButton* _btnOr = nullptr;
    QToolButton* _btnXor = nullptr;
    QToolButton* _btnInter = nullptr;
    QToolButton* _btnSelectAll = nullptr;
    QToolButton* _btnUnselectAll = nullptr;
};

} // namespace qv

#endif
