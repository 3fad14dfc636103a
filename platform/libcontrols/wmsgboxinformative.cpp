/*
 * Passes both kinds of box on to the one DialogService instance and returns the button it reports.
 * The two methods differ only in the icon, so a rule for how boxes are shown or answered belongs
 * in the service, where it covers both.
 */
#include <libcontrols/wmsgboxinformative.h>

#include <libcontrols/dialogservice.h>

namespace qv {

QMessageBox::StandardButton WMsgBoxInformative::warning(QWidget* parent, const QString& title, const QString& text,
                                                        const QString& informative,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    // The parent, texts and buttons go on unchanged, and no box is created here, which lets a test
    // script the answer.
    return DialogService::instance()->informativeBox(QMessageBox::Warning, parent, title, text, informative, buttons,
                                                     defaultButton);
}

QMessageBox::StandardButton WMsgBoxInformative::information(QWidget* parent, const QString& title, const QString& text,
                                                            const QString& informative,
                                                            QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton defaultButton)
{
    return DialogService::instance()->informativeBox(QMessageBox::Information, parent, title, text, informative,
                                                     buttons, defaultButton);
}

} // namespace qv
