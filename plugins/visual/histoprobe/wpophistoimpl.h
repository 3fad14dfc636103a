#ifndef QV_WPOPHISTOIMPL_H
#define QV_WPOPHISTOIMPL_H

#include "ui_wpophisto.h"

#include <QWidget>

namespace qv {

class PlugHistoProbe;

// The histogram's floating window; closing it switches its plug-in off.
class WpopHistoImpl : public QWidget, public Ui::WpopHisto
{
    Q_OBJECT
public:
    WpopHistoImpl(PlugHistoProbe* plug, QWidget* parent, Qt::WindowFlags f);
    // Tells the plug-in, which then forgets the window.
    ~WpopHistoImpl() override;
    // Called by a plug-in that goes away before its window.
    void forgetPlugin() { _plug = nullptr; }

signals:
    void sigClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PlugHistoProbe* _plug;
};

} // namespace qv

#endif
