/*
 * Stacks the histogram window from top to bottom: a warning, the drawing, a hint, and a row with
 * the statistics list beside its buttons. setupUi creates and places the widgets and then has
 * retranslateUi fill in the texts and column headers. The list starts without rows and the buttons
 * without explicit connections, both left to the code that uses the form.
 */
#ifndef QV_UI_WPOPHISTO_H
#define QV_UI_WPOPHISTO_H

#include "whistoprobe.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

// The histogram window's form. The statistics list is a flat multi-column list.
class Ui_WpopHisto
{
public:
    QVBoxLayout* vboxLayout = nullptr;
    QLabel* labelWarning = nullptr;
    qv::WHistoProbe* _wHistoProbe = nullptr;
    QLabel* textLabel1 = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QTreeWidget* _listStats = nullptr;
    QGridLayout* gridLayout = nullptr;
    QPushButton* _buttonSave = nullptr;
    QPushButton* _buttonClose = nullptr;
    QPushButton* _buttonRange = nullptr;

    void setupUi(QWidget* w)
    {
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("WpopHisto"));
        w->resize(539, 448);
        w->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        QFont font;
        font.setPointSize(12);
        w->setFont(font);
        // A click on the window's background gives it the keyboard focus; the Tab key does not.
        w->setFocusPolicy(Qt::ClickFocus);

        vboxLayout = new QVBoxLayout(w);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(11, 11, 11, 11);

        labelWarning = new QLabel(w);
        labelWarning->setObjectName(QStringLiteral("labelWarning"));
        QFont bold;
        bold.setPointSize(12);
        bold.setBold(true);
        bold.setWeight(75);
        labelWarning->setFont(bold);
        labelWarning->setWordWrap(false);
        vboxLayout->addWidget(labelWarning);

        _wHistoProbe = new qv::WHistoProbe(w);
        _wHistoProbe->setObjectName(QStringLiteral("_wHistoProbe"));
        // Expanding in both directions, so spare height goes to the drawing rather than to the
        // labels or the list, whose height is capped.
        _wHistoProbe->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
        _wHistoProbe->setMinimumSize(QSize(500, 128));
        vboxLayout->addWidget(_wHistoProbe);

        textLabel1 = new QLabel(w);
        textLabel1->setObjectName(QStringLiteral("textLabel1"));
        textLabel1->setFont(font);
        textLabel1->setWordWrap(false);
        vboxLayout->addWidget(textLabel1);

        hboxLayout = new QHBoxLayout();
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);

        _listStats = new QTreeWidget(w);
        _listStats->setObjectName(QStringLiteral("_listStats"));
        _listStats->setRootIsDecorated(false);
        // Has to match the number of headers in retranslateUi.
        _listStats->setColumnCount(9);
        _listStats->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding));
        _listStats->setMinimumSize(QSize(384, 100));
        // Equal minimum and maximum heights pin the list at 100 pixels despite its expanding
        // policy; its width may still grow from 384.
        _listStats->setMaximumSize(QSize(32767, 100));
        QFont small;
        small.setPointSize(11);
        _listStats->setFont(small);
        hboxLayout->addWidget(_listStats);

        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        // The row sets the position in the button column: Options at the top, then Close, then
        // Save.
        auto button = [&](const char* name, int row) {
            auto* b = new QPushButton(w);
            b->setObjectName(QString::fromLatin1(name));
            b->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
            b->setMinimumWidth(90);
            b->setFont(font);
            gridLayout->addWidget(b, row, 0);
            return b;
        };
        _buttonRange = button("_buttonRange", 0);
        _buttonClose = button("_buttonClose", 1);
        _buttonSave = button("_buttonSave", 2);
        hboxLayout->addLayout(gridLayout);
        vboxLayout->addLayout(hboxLayout);

        // The keyboard order differs from the layout: Close comes first, then Options, then Save.
        QWidget::setTabOrder(_buttonClose, _buttonRange);
        QWidget::setTabOrder(_buttonRange, _buttonSave);

        retranslateUi(w);
        // The buttons' object names start with an underscore, so a slot found by name would carry
        // two in a row, as in on__buttonSave_clicked.
        QMetaObject::connectSlotsByName(w);
    }

    void retranslateUi(QWidget* w)
    {
        auto tr = [](const char* s) { return QApplication::translate("WpopHisto", s); };
        w->setWindowTitle(tr("Histogram"));
        labelWarning->setStyleSheet(QString());
        labelWarning->setText(tr("Be sure to use this functionality when the laser automatic control was disabled."));
        textLabel1->setText(tr("Histogram: Adjust the LUT to change the range, or click the Options button"));
        // The order fixes the column indexes, Mode 0 to Count 8, and after Mode it follows the
        // fields of StatsHistoProbe. Code that fills a row has to keep to it.
        const char* headers[] = {"Mode", "Min", "Q1", "Mean", "Std", "Median", "Q3", "Max", "Count"};
        QStringList labels;
        for (const char* h : headers)
            labels << tr(h);
        _listStats->setHeaderLabels(labels);
        _buttonSave->setText(tr("Save"));
        _buttonClose->setText(tr("Close"));
        _buttonRange->setText(tr("Options"));
    }
};

namespace Ui {
class WpopHisto : public Ui_WpopHisto
{};
} // namespace Ui

#endif
