// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings file as the main window reads and writes it: only a regular file of a
// settings file's size is read, a kept size and place never put the window off the screens or
// beyond them, the typed formulas of two windows are merged, and a failed write is said.
#include "WindowTest.h"
#include "UserSettings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFormulasKey = QStringLiteral("formulas/typed");
const QString kGeometryKey = QStringLiteral("window/geometry");

// A window's kept size and place as the window writes them (format 3.0 of the toolkit's
// saveGeometry): frame, normal geometry, screen, maximised, full screen, screen width, geometry.
// The screen's width is the screen's own, else the toolkit takes the size for another scale's
// and drops it.
QByteArray Geometry(const QRect &rect, bool maximised)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << rect << rect << qint32(0)
           << quint8(maximised ? 1 : 0) << quint8(0) << qint32(screenWidth) << rect;
    return bytes;
}

// Releases a reader blocked in opening the pipe `path` for as long as it runs, and notes that
// one was there: an open for writing that does not wait succeeds only where a reader waits.
// An empty path watches nothing.
class TPipeWatch
{
public:
    explicit TPipeWatch(const QString &path)
        : FPath(QFile::encodeName(path))
        , FThread([this] {
            while (!FStop && !FPath.isEmpty()) {
                const int fd = ::open(FPath.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    FReaderWaited = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    { }
    ~TPipeWatch()
    {
        FStop = true;
        FThread.join();
    }
    bool ReaderWaited() const { return FReaderWaited; }

private:
    QByteArray FPath;
    std::atomic<bool> FStop { false };
    std::atomic<bool> FReaderWaited { false };
    std::thread FThread;
};

} // namespace

class SettingsTest : public TWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onlyARegularFileOfASettingsSizeIsRead_data();
    void onlyARegularFileOfASettingsSizeIsRead();
    void keptGeometryStaysOnTheScreen_data();
    void keptGeometryStaysOnTheScreen();
    void twoWindowsKeepEachOthersFormulas();
    void aFailedWriteIsSaid();
    void checkBoxesAreKept();

private:
    // Types `text` into the formula box of `window` and reads it with Enter.
    static void TypeFormula(TfmFitterControls &window, const QString &text);
    QString Status() const { return Child<QLabel>("StatusPanel1")->text(); }

    QString FPath; // the settings file
};

void SettingsTest::initTestCase()
{
    // The windows made once give the settings their folder, the test's own.
    CreateWindows();
    CloseWindows();
    FPath = UserSettingsPath();
    QVERIFY(FPath.startsWith(QDir::tempPath()));
    QDir().mkpath(QFileInfo(FPath).path());
}

void SettingsTest::init()
{
    QFileInfo(FPath).isDir() ? QDir(FPath).removeRecursively() : QFile::remove(FPath);
}

void SettingsTest::cleanup()
{
    CloseWindows();
    init();
}

void SettingsTest::TypeFormula(TfmFitterControls &window, const QString &text)
{
    auto *formula = window.findChild<QComboBox *>(QStringLiteral("cbFormula"));
    formula->setFocus();
    formula->lineEdit()->selectAll();
    QTest::keyClicks(formula, text);
    QTest::keyClick(formula, Qt::Key_Return);
}

// A pipe, a folder or a huge file in the settings file's place: the window opens at once with
// the reason in the status bar, a typed formula is used but not kept, and the file stays as it
// was.
void SettingsTest::onlyARegularFileOfASettingsSizeIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe") << "pipe"
                          << "is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "is not a regular file";
    QTest::newRow("220 MB") << "huge"
                            << "is larger than 1024 KB";
}

void SettingsTest::onlyARegularFileOfASettingsSizeIsRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(FPath).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkpath(FPath));
    else {
        QFile file(FPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[formulas]\ntyped=a*x\n") > 0);
        QVERIFY(file.resize(220 << 20)); // sparse: no disk taken
    }
    {
        // Only a pipe tells a reader that waits; a folder or a file opens for writing anyway.
        TPipeWatch watch(kind == u"pipe" ? FPath : QString());
        OpenWindows();
        QVERIFY(!watch.ReaderWaited());
    }
    QCOMPARE(Status(), QStringLiteral("Settings not read: %1 %2").arg(FPath, reason));
    QCOMPARE(Child<QComboBox>("cbFormula")->findText(QStringLiteral("a*x")), -1);

    TPipeWatch watch(kind == u"pipe" ? FPath : QString());
    TypeFormula(*FWindow, QStringLiteral("c*exp(x)"));
    QVERIFY(!watch.ReaderWaited());
    QCOMPARE(Child<QComboBox>("cbFormula")->currentText(), QStringLiteral("c*exp(x)"));
    QCOMPARE(Status(), QStringLiteral("Settings not saved: %1 %2").arg(FPath, reason));
    const QFileInfo after(FPath);
    QCOMPARE(after.isDir(), kind == u"folder");
    QCOMPARE(after.isFile(), kind == u"huge");
    if (kind == u"huge")
        QCOMPARE(after.size(), qint64(220) << 20);
}

// A size and place kept from a larger screen, or made up, puts the window on the screen and no
// larger than its free area; one that fits is taken as it was kept.
void SettingsTest::keptGeometryStaysOnTheScreen_data()
{
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("asKept");
    QTest::newRow("fits") << QRect(20, 30, 700, 480) << false << true;
    QTest::newRow("60000 x 60000") << QRect(0, 0, 60000, 60000) << false << false;
    QTest::newRow("60000 x 60000 maximised") << QRect(0, 0, 60000, 60000) << true << false;
    QTest::newRow("INT_MIN corner")
        << QRect(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX)) << false << false;
    QTest::newRow("far left") << QRect(-5000, 40, 700, 480) << false << false;
}

void SettingsTest::keptGeometryStaysOnTheScreen()
{
    QFETCH(QRect, kept);
    QFETCH(bool, maximised);
    QFETCH(bool, asKept);
    {
        QSettings settings = UserSettings();
        settings.setValue(kGeometryKey, Geometry(kept, maximised));
    }
    OpenWindows();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal = FWindow->normalGeometry();
    QVERIFY2(area.contains(normal),
        qPrintable(QStringLiteral("%1 %2 %3 x %4")
                       .arg(normal.x())
                       .arg(normal.y())
                       .arg(normal.width())
                       .arg(normal.height())));
    QVERIFY(area.contains(FWindow->geometry()));
    if (asKept)
        QCOMPARE(FWindow->geometry(), kept);
    QVERIFY(Status().isEmpty());
}

// Two windows open at once, each typing a formula and one taking another's away, then a window
// of another program writing the file: the file keeps what all did, the newest first.
void SettingsTest::twoWindowsKeepEachOthersFormulas()
{
    OpenWindows();
    TfmFitterControls second(
        TFitterWindows { *FSaveDialog, *FDataDimDialog, *FHelperForm, *FAboutForm });
    TypeFormula(*FWindow, QStringLiteral("a*x"));
    TypeFormula(second, QStringLiteral("b*x"));
    TypeFormula(*FWindow, QStringLiteral("c*x"));
    QCOMPARE(UserSettings().value(kFormulasKey).toStringList(),
        QStringList({ QStringLiteral("c*x"), QStringLiteral("b*x"), QStringLiteral("a*x") }));

    // The second window removes "b*x", which the first still lists.
    auto *formula = second.findChild<QComboBox *>(QStringLiteral("cbFormula"));
    formula->setCurrentIndex(1);
    formula->showPopup();
    formula->view()->setCurrentIndex(formula->model()->index(formula->findText("b*x"), 0));
    QTest::keyClick(formula->view(), Qt::Key_Delete);
    formula->hidePopup();
    QCOMPARE(UserSettings().value(kFormulasKey).toStringList(),
        QStringList({ QStringLiteral("c*x"), QStringLiteral("a*x") }));

    // Another program's window writes the file anew.
    QFile file(FPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write("[formulas]\ntyped=g*x, h*x\n") > 0);
    // A file of the same size written within the same millisecond looks unchanged to the
    // settings' cache, which compares size and time; another program writes it later than that
    // (the time set after the bytes have gone to the file, whose write would set it anew).
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(
        QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
    file.close();
    TypeFormula(*FWindow, QStringLiteral("e*x"));
    QCOMPARE(UserSettings().value(kFormulasKey).toStringList(),
        QStringList({ QStringLiteral("e*x"), QStringLiteral("g*x"), QStringLiteral("h*x") }));
    QVERIFY(Status().isEmpty());
}

// A settings folder that cannot be made: the formula is used, and the status bar says that it
// was not kept.
void SettingsTest::aFailedWriteIsSaid()
{
    OpenWindows();
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetUserSettingsFolder(blocker.fileName());
    const QString path = UserSettingsPath();
    TypeFormula(*FWindow, QStringLiteral("d*x"));
    QCOMPARE(Child<QComboBox>("cbFormula")->currentText(), QStringLiteral("d*x"));
    QCOMPARE(Status(), QStringLiteral("Settings not saved: %1 cannot be written").arg(path));
}

// The prediction band's box and the box of known errors, checked in one session, are checked in
// the next; the known errors wait for a weighting that allows them, and a kept value that does
// not read leaves a box as it starts.
void SettingsTest::checkBoxesAreKept()
{
    OpenWindows();
    QVERIFY(!Child<QCheckBox>("chbPrediction")->isChecked());
    QVERIFY(!Child<QCheckBox>("chbErrorsKnown")->isChecked());
    Child<QCheckBox>("chbPrediction")->click();
    auto *weights = Child<QComboBox>("cbSEy");
    weights->setCurrentIndex(2); // Counts
    emit weights->activated(2);
    Child<QCheckBox>("chbErrorsKnown")->click();
    QVERIFY(FWindow->Fitter().Options().ErrorsKnown);
    QCOMPARE(UserSettings().value(QStringLiteral("graph/predictionBand")).toString(),
        QStringLiteral("true"));
    CloseWindows();

    OpenWindows();
    QVERIFY(Child<QCheckBox>("chbPrediction")->isChecked());
    auto *known = Child<QCheckBox>("chbErrorsKnown");
    QVERIFY(known->isChecked() && !known->isEnabled());
    QVERIFY(!FWindow->Fitter().Options().ErrorsKnown);
    // Cleared, and kept cleared.
    Child<QCheckBox>("chbPrediction")->click();
    weights = Child<QComboBox>("cbSEy");
    weights->setCurrentIndex(3); // Data
    emit weights->activated(3);
    QVERIFY(known->isEnabled());
    QVERIFY(FWindow->Fitter().Options().ErrorsKnown);
    CloseWindows();
    {
        QSettings settings = UserSettings();
        settings.setValue(QStringLiteral("options/errorsKnown"), QStringLiteral("maybe"));
    }
    OpenWindows();
    QVERIFY(!Child<QCheckBox>("chbPrediction")->isChecked());
    QVERIFY(!Child<QCheckBox>("chbErrorsKnown")->isChecked());
    QVERIFY(Status().isEmpty());
}

QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"
