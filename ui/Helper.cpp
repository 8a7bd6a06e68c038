// SPDX-License-Identifier: GPL-3.0-or-later
#include "Helper.h"

#include "ProgramFont.h"
#include "WindowPlacement.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

THelperForm::THelperForm(QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    CreateControls();
    FillGuidelines();
}

// Clicks on the panel margin arrive here because the panel ignores them; clicks in the text stop
// at the text box.
void THelperForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        FormClick();
}

void THelperForm::FormClick()
{
    close();
}

void THelperForm::CreateControls()
{
    setObjectName(QStringLiteral("HelperForm"));
    setWindowTitle(QStringLiteral("Documentation"));
    setFont(ProgramFont());
    // The guide reads best wide; its least size lets the window, frame and all, fit a screen of
    // 1280 x 800 pixels at a scale of 2, the text scrolling inside.
    resize(760, 560);
    setMinimumSize(400, 300);
    CentreOnScreen(*this);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    pnHelp = new QFrame(this);
    pnHelp->setObjectName(QStringLiteral("pnHelp"));
    pnHelp->setFrameStyle(QFrame::Panel | QFrame::Raised);

    edFind = new QLineEdit(pnHelp);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setPlaceholderText(QStringLiteral("Find in the guide (Enter: next)"));
    edFind->setClearButtonEnabled(true);
    lbFindResult = new QLabel(pnHelp);
    lbFindResult->setObjectName(QStringLiteral("lbFindResult"));

    lsContents = new QListWidget(pnHelp);
    lsContents->setObjectName(QStringLiteral("lsContents"));
    lsContents->setMaximumWidth(230);
    lsContents->setMinimumWidth(100);

    reGuidelines = new QTextBrowser(pnHelp);
    reGuidelines->setObjectName(QStringLiteral("reGuidelines"));
    reGuidelines->setReadOnly(true);
    reGuidelines->setOpenLinks(false);
    reGuidelines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reGuidelines->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clicks in the controls must not count as a click that closes the window.
    for (QWidget *control : { static_cast<QWidget *>(reGuidelines),
             static_cast<QWidget *>(lsContents), static_cast<QWidget *>(edFind) })
        control->setAttribute(Qt::WA_NoMousePropagation);

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(edFind, 1);
    findRow->addWidget(lbFindResult);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(lsContents);
    textRow->addWidget(reGuidelines, 1);
    auto *panelLayout = new QVBoxLayout(pnHelp);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->addLayout(findRow);
    panelLayout->addLayout(textRow, 1);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(pnHelp);

    // Esc closes the window, wherever its focus is.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+F goes to the box, Enter or F3 there finds the next place.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        edFind->setFocus();
        edFind->selectAll();
    });
    connect(edFind, &QLineEdit::returnPressed, this, [this] { FindText(edFind->text()); });
    auto *findNext = new QShortcut(QKeySequence::FindNext, this);
    connect(findNext, &QShortcut::activated, this, [this] { FindText(edFind->text()); });
    connect(edFind, &QLineEdit::textChanged, lbFindResult, &QLabel::clear);
    connect(lsContents, &QListWidget::currentRowChanged, this, &THelperForm::ShowSection);
    // A link to a web page opens in the browser; the guide's links to its neighbouring pages
    // lead to files the program does not carry and stay where they are.
    connect(reGuidelines, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    });
}

void THelperForm::FillGuidelines()
{
    // The guide is the user guide of the source tree, built into the program, so the Help and
    // the guide say the same.
    QFile guide(QStringLiteral(":/help/guide.md"));
    QString text;
    if (guide.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(guide.readAll());
    if (text.isEmpty())
        text = QStringLiteral("The user guide is missing from this build.");
    reGuidelines->setMarkdown(text);
    FillContents();
}

void THelperForm::FillContents()
{
    lsContents->clear();
    for (QTextBlock block = reGuidelines->document()->begin(); block.isValid();
         block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level < 2 || level > 3)
            continue;
        auto *item = new QListWidgetItem(
            (level == 3 ? QStringLiteral("    ") : QString()) + block.text(), lsContents);
        item->setToolTip(block.text());
        item->setData(Qt::UserRole, block.position());
    }
}

void THelperForm::ShowSection(int row)
{
    const QListWidgetItem *item = lsContents->item(row);
    if (!item)
        return;
    QTextCursor cursor(reGuidelines->document());
    cursor.setPosition(item->data(Qt::UserRole).toInt());
    // To the end first, so that the heading comes to the top rather than the bottom.
    reGuidelines->moveCursor(QTextCursor::End);
    reGuidelines->setTextCursor(cursor);
    reGuidelines->ensureCursorVisible();
}

bool THelperForm::FindText(const QString &text)
{
    lbFindResult->clear();
    if (text.isEmpty())
        return false;
    QTextDocument *document = reGuidelines->document();
    QTextCursor found = document->find(text, reGuidelines->textCursor());
    if (found.isNull())
        found = document->find(text, 0);
    if (found.isNull()) {
        lbFindResult->setText(QStringLiteral("Not found"));
        return false;
    }
    reGuidelines->setTextCursor(found);
    reGuidelines->ensureCursorVisible();
    return true;
}
