/*
 * Declares static calls that need no object and return the button chosen. The signatures follow
 * QMessageBox's own static functions, with the informative text added after the main text.
 */
#ifndef QV_WMSGBOXINFORMATIVE_H
#define QV_WMSGBOXINFORMATIVE_H

#include <QMessageBox>

namespace qv {

// Message boxes with an informative text, shown through the dialog service.
class WMsgBoxInformative
{
public:
    // A call that leaves out the last two arguments offers Ok alone and names no default button.
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               const QString& informative,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   const QString& informative,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

} // namespace qv

#endif
