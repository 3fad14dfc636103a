/*
 * Keeps a list of distinct colours with optional texts, and one current colour that the button
 * shows as its icon and text. The popup is a cache of that list: showPopup() builds it when there
 * is none, and insertColor() discards it whenever the list grows. Choices from the grid and from
 * the colour dialog both go through setCurrentColor(), which inserts a new colour before making it
 * current.
 */
#include "qtcolorpicker.h"

#include <libcontrols/dialogservice.h>

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <cmath>

namespace {

QIcon swatch(const QColor& c)
{
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setPen(Qt::gray);
    p.setBrush(c);
    // With a one-pixel pen, a 15 by 15 rectangle covers 16 by 16 pixels, so the border lies on the
    // pixmap's edge.
    p.drawRect(0, 0, 15, 15);
    return QIcon(pix);
}

} // namespace

QtColorPicker::QtColorPicker(QWidget* parent, int columns, bool enableColorDialog)
    : QPushButton(parent), _columns(columns), _dialogEnabled(enableColorDialog)
{
    setObjectName(QStringLiteral("QtColorPicker"));
    connect(this, &QPushButton::clicked, this, &QtColorPicker::showPopup);
    _updateSwatch();
}

QtColorPicker::~QtColorPicker() = default;

void QtColorPicker::insertColor(const QColor& color, const QString& text, int index)
{
    // Equality includes alpha, so the same red at two opacities makes two entries. For a
    // duplicate, the new text and index are ignored.
    for (const Entry& e : _colors)
        if (e.color == color)
            return;
    const Entry entry {color, text};
    if (index < 0 || index >= colorCount())
        _colors.push_back(entry);
    else
        _colors.insert(_colors.begin() + index, entry);
    if (!_current.isValid()) {
        _current = color;
        _updateSwatch();
    }
    // Its buttons were made for the old list; the next showPopup() builds a new grid.
    delete _popup;
    _popup = nullptr;
}

QColor QtColorPicker::color(int index) const
{
    return index >= 0 && index < colorCount() ? _colors[std::size_t(index)].color : QColor();
}

void QtColorPicker::setStandardColors()
{
    static const Qt::GlobalColor standard[] = {
        Qt::black,  Qt::white,      Qt::red,  Qt::darkRed,  Qt::green,    Qt::darkGreen,
        Qt::blue,   Qt::darkBlue,   Qt::cyan, Qt::darkCyan, Qt::magenta,  Qt::darkMagenta,
        Qt::yellow, Qt::darkYellow, Qt::gray, Qt::darkGray, Qt::lightGray};
    for (Qt::GlobalColor c : standard)
        insertColor(QColor(c));
}

void QtColorPicker::setCurrentColor(const QColor& color)
{
    if (!color.isValid() && color != QColor(Qt::transparent))
        return;
    insertColor(color);
    if (color == _current && _current.alpha() == color.alpha())
        return;
    // The colour and the icon are updated before the signal, so a receiver that reads
    // currentColor() gets the new one.
    _current = color;
    _updateSwatch();
    emit colorChanged(color);
}

void QtColorPicker::_updateSwatch()
{
    setIcon(swatch(_current.isValid() ? _current : QColor(Qt::transparent)));
    QString text;
    // Colours are unique in the list, so at most one entry supplies the text; a colour without
    // text leaves just the icon.
    for (const Entry& e : _colors)
        if (e.color == _current)
            text = e.text;
    setText(text);
}

void QtColorPicker::_buildPopup()
{
    _popup = new QFrame(this, Qt::Popup);
    _popup->setObjectName(QStringLiteral("colorPopup"));
    _popup->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(_popup);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    const int n = colorCount();
    // 17 colours have a root of about 4.1, which gives 5 columns. An empty list still gets 1,
    // since the column count is a divisor below.
    const int columns = _columns > 0 ? _columns : std::max(1, int(std::ceil(std::sqrt(double(n)))));
    for (int i = 0; i < n; ++i) {
        const Entry& e = _colors[std::size_t(i)];
        auto* b = new QToolButton(_popup);
        b->setObjectName(QStringLiteral("color%1").arg(i));
        b->setIcon(swatch(e.color));
        b->setAutoRaise(true);
        b->setToolTip(e.text.isEmpty() ? e.color.name() : e.text);
        // Copied for the lambda, because a later insertion can move the entries that e refers to.
        const QColor c = e.color;
        connect(b, &QToolButton::clicked, this, [this, c]() {
            _popup->hide();
            // A grid colour is already in the list, so insertColor() returns early and keeps the
            // popup whose button is still signalling.
            setCurrentColor(c);
        });
        grid->addWidget(b, i / columns, i % columns);
    }
    if (_dialogEnabled) {
        auto* more = new QToolButton(_popup);
        more->setObjectName(QStringLiteral("moreColors"));
        more->setText(tr("More..."));
        more->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(more, &QToolButton::clicked, this, &QtColorPicker::_moreColors);
        // The first row below the grid, rounded up: 17 colours in 5 columns fill rows 0 to 3, and
        // (17 + 4) / 5 = 4.
        grid->addWidget(more, (n + columns - 1) / columns, 0, 1, columns);
    }
}

void QtColorPicker::showPopup()
{
    if (!_popup)
        _buildPopup();
    // A popup is a window of its own, so the button's lower left corner is converted to screen
    // coordinates.
    _popup->move(mapToGlobal(QPoint(0, height())));
    _popup->show();
}

void QtColorPicker::_moreColors()
{
    if (_popup)
        _popup->hide();
    // Starts from the current colour, or from white when there is none.
    QColorDialog dialog(_current.isValid() ? _current : QColor(Qt::white), window());
    dialog.setObjectName(QStringLiteral("QColorDialog"));
    if (qv::DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
        return;
    const QColor chosen = dialog.selectedColor();
    if (chosen.isValid())
        setCurrentColor(chosen);
}
