// SPDX-License-Identifier: GPL-3.0-or-later
#include "About.h"

#include "ProgramFont.h"
#include "ProgramVersion.h"
#include "WindowPlacement.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <cmath>

namespace {

const QString kVersionText = QStringLiteral("version ")
    + QString::fromUtf8(kProgramVersion.data(), static_cast<qsizetype>(kProgramVersion.size()));

} // namespace

// The flags give a title bar without the usual window buttons (CustomizeWindowHint with only
// WindowTitleHint), and keep the dialog above other windows.
TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    CreateControls();
    // Must run after CreateControls, because it connects btOk, which only exists once
    // CreateControls has made it.
    ConnectHandlers();
}

// A sigmoid fitted through scattered points, white on a blue field: what the program does.
QPixmap TAboutForm::Logo()
{
    // These sizes must match the imLogo geometry set in CreateControls; change both together.
    constexpr int width = 170;
    constexpr int height = 49;
    QPixmap logo(width, height);
    // The white shows only in the corners that the rounded rectangle leaves uncovered, so they
    // blend with the white panel.
    logo.fill(Qt::white);

    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient field(0, 0, width, height);
    field.setColorAt(0, QColor(18, 52, 110));
    field.setColorAt(1, QColor(24, 128, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(field);
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 7, 7);

    // The plot area is 144 x 34 pixels starting at (14, 7), which leaves a 12-pixel right margin
    // and an 8-pixel bottom margin.
    const QRectF plot(14, 7, width - 26, height - 15);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    const auto curveAt = [&](double t) {
        // A logistic curve with steepness 9, centred at t = 0.5: t = 0 gives y ≈ 0.011, t = 0.5
        // gives 0.5 and t = 1 gives y ≈ 0.989.
        const double y = 1.0 / (1.0 + std::exp(-9.0 * (t - 0.5)));
        // Screen y grows downwards, so y is subtracted from the bottom; the 3-pixel insets map y =
        // 0 to bottom - 3 and y = 1 to top + 3, which keeps the curve off both axes.
        return QPointF(plot.left() + t * plot.width(), plot.bottom() - 3 - y * (plot.height() - 6));
    };

    QPainterPath curve(curveAt(0));
    // Joins 61 points, at t = 0, 1/60, ..., 1, with straight segments.
    for (int i = 1; i <= 60; ++i)
        curve.lineTo(curveAt(i / 60.0));
    painter.setPen(QPen(QColor(255, 196, 64), 2.4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);

    // Fixed scatter around the curve, so the logo is the same picture on every start.
    constexpr double offsets[] = { 3.0, -2.5, 2.0, -3.5, 1.5, 3.5, -2.0, 2.5, -3.0, 1.0 };
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (int i = 0; i < 10; ++i) {
        // Each dot sits at the middle of one of ten equal slices of t (0.05, 0.15, ..., 0.95) and
        // moves only vertically, so offsets needs at least ten entries.
        const QPointF onCurve = curveAt((i + 0.5) / 10.0);
        painter.drawEllipse(QPointF(onCurve.x(), onCurve.y() + offsets[i]), 2.3, 2.3);
    }
    return logo;
}

// Clicks on the panel and on the text labels arrive here because those widgets ignore them; the
// logo and the version line keep theirs.
void TAboutForm::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the dialog closes it; releasing outside after pressing
    // inside does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FormClick();
}

void TAboutForm::FormClick()
{
    close();
}

void TAboutForm::CreateControls()
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Kurvalo"));
    setFont(ProgramFont());
    setFixedSize(362, 220);
    // Placed after setFixedSize so the window's size is final when it is positioned.
    CentreOnScreen(*this);

    pnAbout = new QFrame(this);
    pnAbout->setObjectName(QStringLiteral("pnAbout"));
    pnAbout->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // rect() is read once here, so the panel fills the dialog only because the size was fixed
    // above.
    pnAbout->setGeometry(rect());
    QPalette white = pnAbout->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnAbout->setPalette(white);
    pnAbout->setAutoFillBackground(true);

    imLogo = new QLabel(pnAbout);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setPixmap(Logo());
    imLogo->setGeometry(12, 12, 170, 49);
    // Stops clicks on the logo from reaching the dialog, so they do not close it; lbVersion does
    // the same.
    imLogo->setAttribute(Qt::WA_NoMousePropagation);

    lbProductName = new QLabel(QStringLiteral("Kurvalo"), pnAbout);
    lbProductName->setObjectName(QStringLiteral("lbProductName"));
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPixelSize(21);
    nameFont.setBold(true);
    lbProductName->setFont(nameFont);
    lbProductName->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbProductName->setGeometry(190, 12, 160, 28);

    lbVersion = new QLabel(kVersionText, pnAbout);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbVersion->setGeometry(190, 42, 160, 16);
    lbVersion->setAttribute(Qt::WA_NoMousePropagation);

    lbDescription = new QLabel(
        QStringLiteral("Nonlinear regression analysis: weighted least-squares and "
                       "least-absolute-value fitting of formulas with up to eight independent "
                       "variables and 32 parameters."),
        pnAbout);
    lbDescription->setObjectName(QStringLiteral("lbDescription"));
    lbDescription->setWordWrap(true);
    lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbDescription->setGeometry(12, 80, 338, 44);

    lbLicence = new QLabel(QStringLiteral("Free software under the GNU General Public License, "
                                          "version 3 or later."),
        pnAbout);
    lbLicence->setObjectName(QStringLiteral("lbLicence"));
    lbLicence->setWordWrap(true);
    lbLicence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbLicence->setGeometry(12, 132, 338, 30);

    btOk = new QPushButton(QStringLiteral("&Ok"), pnAbout);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setGeometry(275, 183, 75, 25);
    // As the default button, Enter presses it and closes the window.
    btOk->setDefault(true);
}

void TAboutForm::ConnectHandlers()
{
    // The Ok button and clicks on the form both go through FormClick, so they close the window the
    // same way.
    connect(btOk, &QPushButton::clicked, this, &TAboutForm::FormClick);
}
