#ifndef QV_WTEXTBOX_H
#define QV_WTEXTBOX_H

#include "ui_wtextboxbase.h"

#include <QDialog>

namespace qv {

class PlugCopyright;

// The text box's modal text dialog: the text is shown while typed; Cancel brings back the
// text in force when the dialog opened.
class WTextBox : public QDialog, public Ui::WTextBoxBase
{
    Q_OBJECT
public:
    WTextBox(QWidget* parent, PlugCopyright* plugin, Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void slotTextChanged(const QString& s);
    void accept() override;
    void reject() override;

private:
    PlugCopyright* _plugin;
    QString _lastValidText;
};

} // namespace qv

#endif
