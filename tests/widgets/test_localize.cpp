/*
 * Checks how a window designed with numeric ids gets its texts, tool tips and pictures. The first
 * tests cover the two ways of reading an id, then LocalizeForm on windows built in memory, where
 * the window caption takes a looser reading than the controls. The rest load pictures through
 * LoadResPictureWrapper, first from files in a temporary program folder and then from the built-in
 * set. The program folder and the language are global to the process, so the picture fixture
 * changes them before a test and sets them again after it.
 */
#include "CoreTestSupport.h"
#include "FifoWatchdog.h"
#include "LocalizeForm.h"
#include "Pictures.h"
#include "ProgramFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

namespace {

TEST(IdReadings, LeadingNumberAndWholeNumber) {
    // Each row holds the text, its leading number and its reading as a whole 16-bit number.
    // Trailing letters spoil only the second: "1000x" gives 1000 and nothing. Blanks around a
    // number are harmless to both, but "1 0" is 10 for the first and nothing for the second. 40000
    // is above 32767 and so has no 16-bit value.
    const std::tuple<const char*, double, std::optional<int16_t>> cases[] = {
        {"1001", 1001, 1001},
        {" 1001 ", 1001, 1001},
        {"1000x", 1000, std::nullopt},
        {"12abc", 12, std::nullopt},
        {"", 0, std::nullopt},
        {"Save", 0, std::nullopt},
        {"-5", -5, -5},
        {"0", 0, 0},
        {"40000", 40000, std::nullopt},
        {"1 0", 10, std::nullopt},
        {"-32768", -32768, -32768},
    };
    for (const auto& [text, leading, whole] : cases) {
        EXPECT_EQ(modZubi::LeadingNumber(QString::fromLatin1(text)), leading) << text;
        EXPECT_EQ(modZubi::WholeInt16(QString::fromLatin1(text)), whole) << text;
    }
}

// Makes a control as a child of the window, which deletes it, so the returned pointer is good only
// while the window lives. A null tag or tip is left unset, which differs from setting an empty
// text.
template <class T>
T* Add(QWidget& window, const char* name, const char* tag = nullptr, const char* tip = nullptr) {
    auto* control = new T(&window);
    control->setObjectName(QString::fromLatin1(name));
    if (tag != nullptr) {
        control->setProperty("Tag", QString::fromLatin1(tag));
    }
    if (tip != nullptr) {
        control->setToolTip(QString::fromLatin1(tip));
    }
    return control;
}

// One small window with one control of each kind, designed as the windows are: the ids in the
// captions, tags and tool tips.
TEST(LocalizeForm, EachKindOfControl) {
    LogCapture log;
    QWidget window;
    // The trailing letter is deliberate: the window still finds text 1000, while the label below
    // with the same tag keeps its caption.
    window.setProperty("Tag", QStringLiteral("1000x"));
    window.setWindowTitle(QStringLiteral("design"));

    auto* label = Add<QLabel>(window, "lblTitle", "1008");
    label->setText(QStringLiteral("1008"));
    auto* labelBadTag = Add<QLabel>(window, "lblBad", "1000x");
    labelBadTag->setText(QStringLiteral("kept"));
    auto* button = Add<QPushButton>(window, "cmdDiscover", "1005", "1058");
    button->setText(QStringLiteral("1005"));
    // On a button a negative id leaves the tip as it is; the same "-5" on the first tab further
    // down empties the tip.
    auto* buttonNegativeTip = Add<QPushButton>(window, "cmdOther", nullptr, "-5");
    auto* frame = Add<QGroupBox>(window, "fraWEP", "3207");
    auto* check = Add<QCheckBox>(window, "chkOverride", "4045", "4085");
    auto* option = Add<QRadioButton>(window, "btWEPDisabled", "3105", "3182");
    option->setText(QStringLiteral("3105"));
    auto* edit = Add<QLineEdit>(window, "ebProxy", "1001", "3380");
    auto* combo = Add<QComboBox>(window, "cbKeyIndex", nullptr, "3297");

    auto* tabs = Add<QTabBar>(window, "tbsProfiles");
    tabs->addTab(QStringLiteral("t0"));
    // A tab is no widget and has no Tag property here, so its id travels in the tab data; the
    // list's column ids travel in the header item's user role in the same way.
    tabs->setTabData(0, QStringLiteral("3263"));
    tabs->setTabToolTip(0, QStringLiteral("-5"));
    tabs->addTab(QStringLiteral("t1"));
    tabs->setTabData(1, QStringLiteral("0"));
    tabs->setTabToolTip(1, QStringLiteral("Save"));

    auto* toolbar = Add<QToolBar>(window, "tbMain");
    QAction* zeroTip = toolbar->addAction(QStringLiteral("a"));
    zeroTip->setToolTip(QStringLiteral("0"));
    QAction* wordTip = toolbar->addAction(QStringLiteral("b"));
    wordTip->setToolTip(QStringLiteral("Save"));
    QAction* idTip = toolbar->addAction(QStringLiteral("c"));
    idTip->setToolTip(QStringLiteral("1050"));

    auto* list = Add<QTreeWidget>(window, "lvZub");
    list->setHeaderLabels({QStringLiteral("c0"), QStringLiteral("c1")});
    list->headerItem()->setData(0, Qt::UserRole, QStringLiteral("1010"));
    list->headerItem()->setData(1, Qt::UserRole, QStringLiteral("-1"));

    auto* menu = Add<QMenu>(window, "mnuFile", "1001");
    QAction* item = menu->addAction(QStringLiteral("design"));
    item->setProperty("Tag", QStringLiteral("1005"));

    auto* image = Add<QLabel>(window, "Picture1", "103");
    // The ControlType property marks a label as a picture, and its Tag is then a bitmap id and not
    // a text id.
    image->setProperty("ControlType", QStringLiteral("Image"));
    auto* missingImage = Add<QLabel>(window, "Image2", "104");
    missingImage->setProperty("ControlType", QStringLiteral("Image"));
    // Given a picture beforehand, so that the check for a null pixmap proves that it was removed
    // and not merely never set.
    missingImage->setPixmap(QPixmap(4, 4));

    modZubi::LocalizeForm(window);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zubi")) << "the window takes the leading number";
    // QFont reports the family that was asked for, so this holds also where that font is not
    // installed.
    EXPECT_EQ(window.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(window.font().pointSize(), 8);
    EXPECT_EQ(label->font().pointSize(), 8);

    EXPECT_EQ(label->text(), QStringLiteral("Available Wireless Audio Adapters"));
    EXPECT_EQ(labelBadTag->text(), QStringLiteral("kept")) << "a control needs a whole number";
    EXPECT_EQ(button->text(), QStringLiteral("&Discover..."));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Try to discover new Wireless Audio Adapters"));
    EXPECT_EQ(buttonNegativeTip->toolTip(), QStringLiteral("-5"));
    EXPECT_EQ(frame->title(), QStringLiteral("Wireless Audio Adapter wireless LAN settings"));
    EXPECT_EQ(check->text(), QStringLiteral("Override hardware compatibility check"));
    EXPECT_EQ(check->toolTip(), QStringLiteral("Check this box if you want to upload firmware image only."));
    EXPECT_EQ(option->text(), QStringLiteral("3105")) << "option buttons keep their design";
    EXPECT_EQ(option->toolTip(), QStringLiteral("3182"));
    EXPECT_EQ(edit->text(), QString()) << "a text box's tag changes nothing";
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Enter the name of the proxy server here"));
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Index where the WEP key is stored."));

    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Profile"));
    EXPECT_EQ(tabs->tabToolTip(0), QString()) << "a negative id gives the empty text";
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("t1"));
    EXPECT_EQ(tabs->tabToolTip(1), QStringLiteral("Save"));

    // An action shows its text when its tool tip is empty: the id is gone either way.
    EXPECT_EQ(zeroTip->toolTip(), QStringLiteral("a"));
    EXPECT_EQ(wordTip->toolTip(), QStringLiteral("Save"));
    EXPECT_EQ(idTip->toolTip(), QStringLiteral("Displays the HELP window"));

    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("MAC address"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("c1"));

    EXPECT_EQ(menu->title(), QStringLiteral("&Help..."));
    EXPECT_EQ(item->text(), QStringLiteral("&Discover..."));

    EXPECT_EQ(image->pixmap().size(), QSize(653, 144));
    EXPECT_TRUE(missingImage->pixmap().isNull()) << "an image whose bitmap does not exist loses its picture";
    // Stops the test unless there is exactly one line, since the next check indexes it. It also
    // shows that the malformed and negative ids above are passed over without a log entry.
    ASSERT_EQ(log.store.lines.size(), 1u);
    EXPECT_EQ(
        log.store.lines[0].message,
        QStringLiteral("Error #326: Resource with identifier '104' not found in LoadResPictureWrapper.  "
                       "Exiting abnormally."));
}

TEST(LocalizeForm, WindowWithoutIdKeepsItsCaption) {
    // All three read as the number 0, which leaves the caption alone; "1000x" in the test above
    // reads as 1000 and replaces it.
    for (const char* tag : {"", "0", "abc"}) {
        QWidget window;
        window.setProperty("Tag", QString::fromLatin1(tag));
        window.setWindowTitle(QStringLiteral("design"));
        modZubi::LocalizeForm(window);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("design")) << tag;
    }
}

// Gives each test an empty program folder and German as the language, so that pic/German,
// pic/default and pic can be filled step by step. The log capture lets a test tell a silent
// fallback from a reported error.
class PictureSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        ProgramFolder::OverrideForTesting(program.path());
        modZubi::gLanguage = QStringLiteral("German");
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the override ends while the temporary folder
        // still exists. The language is set to a fixed English, not to the value found in SetUp.
        ProgramFolder::OverrideForTesting(QString());
        modZubi::gLanguage = QStringLiteral("English");
    }
    // A picture file of the given pixel width, in the format of its name's extension.
    void Put(const QString& relative, int width) {
        const QString path = QDir(program.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (path.endsWith(QLatin1String(".gif"))) {
            // Qt writes no GIF: a 1 x 1 image made by hand.
            static const unsigned char gif[] = {
                0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
                0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(gif), sizeof gif);
            return;
        }
        QImage image(width, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path, path.endsWith(QLatin1String(".ico")) ? "ICO" : "BMP"));
    }
    // The width serves as the picture's identity: the files a test puts side by side get different
    // widths, so the number tells which one was chosen. A null picture has width 0.
    int Width(int32_t id, int16_t format) { return basUtils::LoadResPictureWrapper(id, format).width(); }

    LogCapture log;
    QTemporaryDir program;
};

TEST_F(PictureSearch, FoldersThenNamesThenBuiltin) {
    EXPECT_EQ(Width(103, basUtils::vbResBitmap), 653) << "built-in";
    // From here each new file must win over those already there, so the order of the steps
    // matters: 653 built-in, then 5, 1, 7 and 9. Adding a preferred file earlier would hide the
    // later ones.
    Put(QStringLiteral("pic/103.bmp"), 5);
    EXPECT_EQ(Width(103, basUtils::vbResBitmap), 5);
    Put(QStringLiteral("pic/default/103.gif"), 1);
    EXPECT_EQ(Width(103, basUtils::vbResBitmap), 1) << "pic/default comes before pic";
    // An .ico in the language folder beats the .gif in pic/default and the .bmp in pic, so the
    // folder is decided before the extension.
    Put(QStringLiteral("pic/German/103.ico"), 7);
    EXPECT_EQ(Width(103, basUtils::vbResBitmap), 7) << "the language folder comes first, whatever the kind";
    Put(QStringLiteral("pic/German/103.bmp"), 9);
    EXPECT_EQ(Width(103, basUtils::vbResBitmap), 9) << ".bmp before .ico";

    Put(QStringLiteral("pic/100.bmp"), 11);
    EXPECT_EQ(Width(100, basUtils::vbResIcon), 11) << "an icon may come from a bitmap file";
    EXPECT_TRUE(log.store.lines.empty());

    // Cursors never come from files, and there are no built-in ones.
    EXPECT_EQ(Width(100, basUtils::vbResCursor), 0);
    EXPECT_EQ(Width(0, basUtils::vbResBitmap), 0);
    EXPECT_EQ(Width(-3, basUtils::vbResIcon), 0);
    // The three empty results above add one log line between them, not three.
    EXPECT_EQ(log.store.lines.size(), 1u);

    QFile broken(QDir(program.path()).filePath(QStringLiteral("pic/109.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing writes out the buffered bytes, so that the loader sees the bad content and not an
    // empty file.
    broken.close();
    // A damaged file ends the search with an error: the result is empty although a built-in bitmap
    // 109 exists.
    EXPECT_EQ(Width(109, basUtils::vbResBitmap), 0);
    EXPECT_TRUE(log.store.lines.back().message.startsWith(QStringLiteral("Error #481: Invalid picture in ")));
}

// Only a regular file is a picture: a FIFO (whose open would wait for a writer), a folder or a device
// in a picture's place is passed over like a missing file, without a word, and the search goes on.
TEST_F(PictureSearch, WhatIsNoRegularFileIsPassedOverWithoutWaiting) {
    // The FIFO takes the place that is searched first, so every request for bitmap 103 meets it.
    // The folder and the device link then stand in pic/default and pic, which leaves no usable
    // file and lets the built-in picture through.
    const QString fifo = QDir(program.path()).filePath(QStringLiteral("pic/German/103.bmp"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fifo).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(QDir(program.path()).filePath(QStringLiteral("pic/default/103.ico"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"),
                            QDir(program.path()).filePath(QStringLiteral("pic/103.gif"))));
    {
        // The inner block ends this watchdog before the next file is put in place; the second
        // lookup gets its own three seconds.
        const FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
        EXPECT_EQ(Width(103, basUtils::vbResBitmap), 653) << "built-in";
        EXPECT_FALSE(watchdog.Fired()) << "waited on the FIFO";
    }
    Put(QStringLiteral("pic/103.bmp"), 5);
    {
        const FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
        // The regular file lies in pic, so width 5 proves that the search went past the FIFO and
        // the folder and did not drop straight to the built-in picture.
        EXPECT_EQ(Width(103, basUtils::vbResBitmap), 5);
        EXPECT_FALSE(watchdog.Fired()) << "waited on the FIFO";
    }
    EXPECT_TRUE(log.store.lines.empty());
}

TEST(BuiltinPictures, EveryIdAndSize) {
    // Id 100 is asked for as an icon and the others as bitmaps. A file with one of these ids in
    // the program's picture folders would win over the built-in one, so the sizes hold only where
    // there is none.
    const std::tuple<int32_t, int16_t, QSize> cases[] = {
        {100, basUtils::vbResIcon, {32, 32}},     {102, basUtils::vbResBitmap, {502, 302}},
        {103, basUtils::vbResBitmap, {653, 144}}, {109, basUtils::vbResBitmap, {16, 16}},
        {201, basUtils::vbResBitmap, {185, 369}}, {210, basUtils::vbResBitmap, {185, 369}},
        {501, basUtils::vbResBitmap, {185, 369}}, {502, basUtils::vbResBitmap, {185, 369}},
        {601, basUtils::vbResBitmap, {185, 369}}, {604, basUtils::vbResBitmap, {185, 369}},
    };
    for (const auto& [id, format, size] : cases) {
        EXPECT_EQ(basUtils::LoadResPictureWrapper(id, format).size(), size) << id;
    }
}

} // namespace
